// Folder listings kept between name lookups: a program making thousands of files in one folder
// asks, for every new name, whether the folder holds it in another case.
//
// Reading the whole folder for each name costs the square of the files made. The folder's
// change time cannot say when a kept listing went stale: it moves in steps of the kernel's
// clock tick (a change within the same tick leaves it as it was), and the program's own new
// files change it at every make. So each kept folder is watched (inotify): every entry made,
// removed or renamed since its listing was read is applied before the next answer, the
// program's own and other processes' alike, since the kernel queues the notice before the
// change returns. Where no watch can be had, the folder is read for each name, as before.
#include "platform/folder_listings.h"

#include <dirent.h>
#include <strings.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kMaxListings = 16;          // folders kept at once; the least used one goes
constexpr size_t kMaxKeptEntries = 1 << 18;  // a larger folder is read for each name instead
constexpr uint32_t kNoticesWanted =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Names compare as strcasecmp compares them: byte by byte, each through tolower.
std::string Folded(const char* name) {
  std::string folded = name;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// What a folder holds, by folded name: the exact names, in the order the listing met them.
struct Listing {
  std::unordered_map<std::string, std::vector<std::string>> byFolded;
  size_t entries = 0;
  uint64_t lastUse = 0;

  void Add(const char* name) {
    std::vector<std::string>& names = byFolded[Folded(name)];
    for (const std::string& known : names)
      if (known == name) return;
    names.emplace_back(name);
    ++entries;
  }
  void Remove(const char* name) {
    const auto found = byFolded.find(Folded(name));
    if (found == byFolded.end()) return;
    std::vector<std::string>& names = found->second;
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) {
        names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
        --entries;
        break;
      }
    if (names.empty()) byFolded.erase(found);
  }
};

// Lives for the process and is never freed (a lookup may come during exit). A child made by
// fork starts a queue of its own: notices of a shared queue go to whichever process reads
// them first.
struct ListingCache {
  std::mutex lock;
  int notices = -1;          // the inotify descriptor; -1 before the first lookup or without one
  pid_t owner = 0;           // the process that made it
  bool unavailable = false;  // no inotify here: every lookup reads its folder
  std::unordered_map<int, Listing> byWatch;  // by watch descriptor: one per folder, whatever its path
  std::vector<int> gone;     // watches whose listing the last notices dropped
  uint64_t uses = 0;
  unsigned long reads = 0;
};
ListingCache& Cache() {
  static ListingCache* cache = new ListingCache;
  return *cache;
}

// The first entry of the folder that matches without case, read from the disk.
std::string ScanFolder(ListingCache& c, const std::string& folder, const std::string& name) {
  ++c.reads;
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return name;
  std::string found = name;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool ReadListing(ListingCache& c, const std::string& folder, Listing& listing) {
  ++c.reads;
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = readdir(dir)) listing.Add(entry->d_name);
  closedir(dir);
  return true;
}

void DropListing(ListingCache& c, int watch, bool removeWatch) {
  c.byWatch.erase(watch);
  c.gone.push_back(watch);
  if (removeWatch) inotify_rm_watch(c.notices, watch);
}

void DropEveryListing(ListingCache& c) {
  for (const auto& [watch, listing] : c.byWatch) {
    inotify_rm_watch(c.notices, watch);
    c.gone.push_back(watch);
  }
  c.byWatch.clear();
}

// Applies every notice queued since the last lookup to the listings.
void ApplyNotices(ListingCache& c) {
  c.gone.clear();
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(c.notices, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {  // the queue broke: nothing kept can be trusted any more
      DropEveryListing(c);
      c.gone.push_back(-1);
      return;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* notice = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + notice->len);
      if (notice->mask & IN_Q_OVERFLOW) {  // notices were lost
        DropEveryListing(c);
        c.gone.push_back(-1);
        continue;
      }
      const auto found = c.byWatch.find(notice->wd);
      if (found == c.byWatch.end()) continue;
      if (notice->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        DropListing(c, notice->wd, (notice->mask & IN_IGNORED) == 0);
        continue;
      }
      if (notice->len == 0) continue;
      Listing& listing = found->second;
      if (notice->mask & (IN_CREATE | IN_MOVED_TO)) listing.Add(notice->name);
      if (notice->mask & (IN_DELETE | IN_MOVED_FROM)) listing.Remove(notice->name);
      if (listing.entries > kMaxKeptEntries) DropListing(c, notice->wd, true);
    }
  }
}

bool NoticesReady(ListingCache& c) {
  if (c.notices >= 0 && c.owner != getpid()) {
    close(c.notices);  // the parent's queue stays the parent's
    c.notices = -1;
    c.byWatch.clear();
  }
  if (c.notices < 0 && !c.unavailable) {
    c.notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    c.owner = getpid();
    c.unavailable = c.notices < 0;
  }
  return c.notices >= 0;
}

bool WasDropped(const ListingCache& c, int watch) {
  for (int gone : c.gone)
    if (gone == watch || gone == -1) return true;
  return false;
}

// The name as the listing holds it, or the name itself when it holds none.
std::string Answer(ListingCache& c, const Listing& listing, const std::string& folder, const std::string& name) {
  const auto found = listing.byFolded.find(Folded(name.c_str()));
  if (found == listing.byFolded.end()) return name;
  // Names that differ only in case: the first the folder lists, as a reading of it finds.
  if (found->second.size() > 1) return ScanFolder(c, folder, name);
  return found->second.front();
}

void KeepRoomForOneMore(ListingCache& c) {
  if (c.byWatch.size() < kMaxListings) return;
  auto oldest = c.byWatch.begin();
  for (auto it = c.byWatch.begin(); it != c.byWatch.end(); ++it)
    if (it->second.lastUse < oldest->second.lastUse) oldest = it;
  inotify_rm_watch(c.notices, oldest->first);
  c.byWatch.erase(oldest);
}

}  // namespace

std::string PlatformMatchInFolder(const std::string& folder, const std::string& name) {
  ListingCache& c = Cache();
  std::lock_guard<std::mutex> hold(c.lock);
  if (!NoticesReady(c)) return ScanFolder(c, folder, name);
  // Watching first, then reading: a change made while the folder is read is applied after.
  const int watch = inotify_add_watch(c.notices, folder.empty() ? "/" : folder.c_str(), kNoticesWanted);
  if (watch < 0) return ScanFolder(c, folder, name);  // unreadable, or the system's watches ran out
  ApplyNotices(c);
  if (WasDropped(c, watch)) return ScanFolder(c, folder, name);  // the folder went as we asked
  auto kept = c.byWatch.find(watch);
  if (kept == c.byWatch.end()) {
    Listing listing;
    const bool read = ReadListing(c, folder, listing);
    if (!read || listing.entries > kMaxKeptEntries) {
      inotify_rm_watch(c.notices, watch);
      return read ? Answer(c, listing, folder, name) : name;
    }
    KeepRoomForOneMore(c);
    kept = c.byWatch.emplace(watch, std::move(listing)).first;
  }
  kept->second.lastUse = ++c.uses;
  return Answer(c, kept->second, folder, name);
}

unsigned long PlatformFolderListingReads() {
  ListingCache& c = Cache();
  std::lock_guard<std::mutex> hold(c.lock);
  return c.reads;
}
