// Replacing a file whole: a full or read-only disk keeps the old file and says why, a reader
// never sees a part, planted links are never followed, what killed writers left goes, and a
// save reaches the file the user has (through links, hard links, other owners, shut folders).
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "tests/other_user.h"
#include "tests/small_disk.h"
#include "tests/whole_file.h"

namespace {

namespace fs = std::filesystem;

void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The id of a process that has ended.
int DeadProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

class FileReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-replace-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string folder_;
};

TEST_F(FileReplaceTest, AFullOrReadOnlyDiskKeepsTheOldFileAndSaysWhy) {
  SmallDisk disk("1m");
  if (!disk.Ready()) GTEST_SKIP() << disk.Why();
  const std::string target = disk.Path() + "/scores.dat";
  WriteAll(target, "the old scores");
  std::string why;
  // One write too large for the disk, and the same in pieces.
  const std::string big(2 << 20, 'n');
  EXPECT_FALSE(PlatformReplaceFile(target, big.data(), big.size(), false, &why));
  EXPECT_EQ(why, "No space left on device");
  PlatformReplacement replacement;
  ASSERT_TRUE(PlatformBeginReplace(target, false, &replacement, &why));
  for (int i = 0; i < 32; ++i) PlatformWriteReplacement(&replacement, big.data(), 65536);
  EXPECT_FALSE(PlatformCommitReplace(&replacement, &why));
  EXPECT_EQ(why, "No space left on device");
  EXPECT_EQ(ReadAll(target), "the old scores");
  EXPECT_EQ(disk.EntryCount(), 1u);  // no temporary file left
  ASSERT_TRUE(disk.MakeReadOnly());
  EXPECT_FALSE(PlatformReplaceFile(target, "new", 3, false, &why));
  EXPECT_EQ(why, "Read-only file system");
  EXPECT_EQ(ReadAll(target), "the old scores");
}

TEST_F(FileReplaceTest, AReaderSeesTheOldOrTheNewFileNeverAPart) {
  const std::string target = folder_ + "/shared.dat";
  const std::string older(200000, 'o'), newer(300000, 'n');
  WriteAll(target, older);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 100; ++i) {
      const std::string& bytes = i % 2 == 0 ? newer : older;
      PlatformReplaceFile(target, bytes.data(), bytes.size(), false, nullptr);
    }
    done = true;
  });
  int parts = 0, reads = 0;
  while (!done || reads == 0) {
    const std::string seen = ReadAll(target);
    parts += seen != older && seen != newer;
    ++reads;
  }
  writer.join();
  EXPECT_EQ(parts, 0) << "of " << reads << " reads";
}

TEST_F(FileReplaceTest, PlantedLinksAreNeverFollowed) {
  const std::string target = folder_ + "/save.x", victim = folder_ + "/victim.txt";
  WriteAll(victim, "keep me");
  // Links at the names the temporary file would take next, and at the old ".part" name.
  for (int n = 0; n < 40; ++n)
    fs::create_symlink(victim, folder_ + "/.save.x." + std::to_string(getpid()) + "-" + std::to_string(n) + ".part");
  fs::create_symlink(victim, target + ".part");
  std::string why;
  ASSERT_TRUE(PlatformReplaceFile(target, "saved", 5, false, &why)) << why;
  EXPECT_EQ(ReadAll(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(ReadAll(target), "saved");
  // What may not be replaced by a file: a folder, a device.
  fs::create_directory(folder_ + "/folder");
  EXPECT_FALSE(PlatformReplaceFile(folder_ + "/folder", "x", 1, false, &why));
  EXPECT_EQ(why, "Is a directory");
  EXPECT_FALSE(PlatformReplaceFile("/dev/null", "x", 1, false, &why));
  EXPECT_EQ(why, "not a regular file");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(FileReplaceTest, LeftoversOfKilledWritersGoAtTheNextSaveIntoTheirFolder) {
  const std::string target = folder_ + "/game";
  const int dead = DeadProcessId(), alive = getppid();
  auto leftover = [&](const std::string& base, int pid, int n) {
    const std::string path = folder_ + "/." + base + "." + std::to_string(pid) + "-" + std::to_string(n) + ".part";
    WriteAll(path, "half a build");
    return path;
  };
  // Those of any name go, once their writer has ended; a running writer's stay.
  const std::string stale1 = leftover("game", dead, 0), stale2 = leftover("game", dead, 17);
  const std::string other = leftover("scores.dat", dead, 1), dotted = leftover("a.b.c", dead, 2);
  const std::string running = leftover("game", alive, 3);
  const std::string lookalike = folder_ + "/.game.x-1.part", bare = folder_ + "/.123-4.part";
  WriteAll(lookalike, "not ours");
  WriteAll(bare, "not ours");
  // Abandoning a replacement takes its own temporary file and leaves the target alone.
  PlatformReplacement replacement;
  std::string why;
  ASSERT_TRUE(PlatformBeginReplace(target, true, &replacement, &why)) << why;
  EXPECT_FALSE(fs::exists(stale1) || fs::exists(stale2) || fs::exists(other) || fs::exists(dotted));
  EXPECT_TRUE(fs::exists(running) && fs::exists(lookalike) && fs::exists(bare));
  ASSERT_TRUE(PlatformWriteReplacement(&replacement, "abc", 3));
  PlatformAbandonReplace(&replacement);
  EXPECT_FALSE(fs::exists(replacement.temporary));
  EXPECT_FALSE(fs::exists(target));
  ASSERT_TRUE(PlatformBeginReplace(target, true, &replacement, &why)) << why;
  ASSERT_TRUE(PlatformWriteReplacement(&replacement, "abc", 3));
  ASSERT_TRUE(PlatformCommitReplace(&replacement, &why)) << why;
  EXPECT_EQ(ReadAll(target), "abc");
  EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::none);
}

// ---- the file the user has ----

// Users of the rows that need others than this process (all below 65535, so no real account).
constexpr uid_t kOwner = 65533, kWriter = 65534;
constexpr gid_t kGroup = 65532;

std::string gNote;  // the last note of a file written in place
void CatchNote(const char* text) { gNote = text; }

struct SaveResult {
  bool ok = false;
  std::string why, note;
};

// Saves the bytes to path, whole or in pieces (three writes), here or, when writer is not -1,
// in a child running as that user with kGroup as its one group.
SaveResult Save(const std::string& path, const std::string& bytes, bool pieces, int writer) {
  auto save = [&] {
    SaveResult result;
    gNote.clear();
    if (!pieces) {
      result.ok = PlatformReplaceFile(path, bytes.data(), bytes.size(), false, &result.why);
    } else {
      PlatformReplacement replacement;
      result.ok = PlatformBeginReplace(path, false, &replacement, &result.why);
      for (size_t at = 0; result.ok && at < bytes.size(); at += bytes.size() / 3 + 1)
        PlatformWriteReplacement(&replacement, bytes.data() + at, std::min(bytes.size() - at, bytes.size() / 3 + 1));
      if (result.ok) result.ok = PlatformCommitReplace(&replacement, &result.why);
    }
    result.note = gNote;
    return result;
  };
  if (writer < 0) return save();
  const std::string message = AsOtherUser(static_cast<uid_t>(writer), kGroup, [&] {
    const SaveResult result = save();
    return std::string(result.ok ? "1" : "0") + result.why + '\n' + result.note;
  });
  const size_t line = message.find('\n');
  if (message.empty() || line == std::string::npos) return {false, message.empty() ? "the child said nothing" : message, ""};
  return {message[0] == '1', message.substr(1, line - 1), message.substr(line + 1)};
}

void MakeFile(const std::string& path, const std::string& bytes, mode_t mode, uid_t owner = geteuid(),
              gid_t group = getegid()) {
  WriteAll(path, bytes);
  ASSERT_EQ(chown(path.c_str(), owner, group), 0);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// The ".NAME.PID-N.part" files below a folder.
int TemporaryFilesBelow(const std::string& folder) {
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    count += entry.path().filename().string().ends_with(".part");
  return count;
}

// Each row saves over a file the user has where a rename would miss it, twice (whole, then in
// pieces): the file keeps its inode or its mode, owner and group, every name of it shows the
// new bytes, the note says when it was written in place, and nothing is left beside it.
TEST_F(FileReplaceTest, SavesReachTheFileTheUserHas) {
  const bool root = geteuid() == 0;
  struct Row {
    const char* name;
    bool needsRoot;
    int writer;  // -1: this process saves
    // Makes the file and answers the name saved to; the user's file is what it leads to.
    std::function<std::string(const std::string& folder)> make;
    const char* inPlaceWhy;  // null: replaced by a rename
    const char* failure;     // null: the save succeeds
  };
  std::unique_ptr<SmallDisk> disk;
  const Row rows[] = {
      {"a link to a link to the file", false, -1,
       [](const std::string& folder) {
         fs::create_directories(folder + "/real");
         fs::create_directories(folder + "/links");
         MakeFile(folder + "/real/save.dat", "old", 0640);
         fs::create_symlink("real/save.dat", folder + "/save.lnk");
         fs::create_symlink("../save.lnk", folder + "/links/chain.lnk");
         return folder + "/links/chain.lnk";
       },
       nullptr, nullptr},
      {"a file with another hard link", false, -1,
       [](const std::string& folder) {
         MakeFile(folder + "/a.dat", "old", 0600);
         fs::create_hard_link(folder + "/a.dat", folder + "/b.dat");
         return folder + "/a.dat";
       },
       "it has other links", nullptr},
      {"root saving a user's file", true, -1,
       [](const std::string& folder) {
         MakeFile(folder + "/user.dat", "old", 0604, kOwner, kGroup);
         return folder + "/user.dat";
       },
       nullptr, nullptr},
      {"a group member saving a group-writable file", true, static_cast<int>(kWriter),
       [](const std::string& folder) {
         chmod(folder.c_str(), 0777);
         MakeFile(folder + "/shared.dat", "old", 0664, kOwner, kGroup);
         return folder + "/shared.dat";
       },
       "its owner and group cannot be kept", nullptr},
      {"a writable file in a read-only folder", false, root ? static_cast<int>(kWriter) : -1,
       [root](const std::string& folder) {
         fs::create_directories(folder + "/game");
         if (root) MakeFile(folder + "/game/save.dat", "old", 0644, kWriter, kGroup);
         else MakeFile(folder + "/game/save.dat", "old", 0644);
         chmod(folder.c_str(), 0755);
         chmod((folder + "/game").c_str(), 0555);
         return folder + "/game/save.dat";
       },
       "its folder refuses new files (Permission denied)", nullptr},
      {"another user's writable file in a sticky folder", true, static_cast<int>(kWriter),
       [](const std::string& folder) {
         chmod(folder.c_str(), 01777);
         MakeFile(folder + "/other.dat", "old", 0666, kOwner, kOwner);
         return folder + "/other.dat";
       },
       "its owner and group cannot be kept", nullptr},
      {"a file mounted on its own", true, -1,
       [](const std::string& folder) {
         MakeFile(folder + "/source.dat", "old", 0644);
         MakeFile(folder + "/mounted.dat", "", 0644);
         if (mount((folder + "/source.dat").c_str(), (folder + "/mounted.dat").c_str(), nullptr, MS_BIND, nullptr) != 0)
           return std::string();
         return folder + "/mounted.dat";
       },
       "a rename over it is refused (Device or resource busy)", nullptr},
      {"a full disk under a file written in place", true, -1,
       [&disk](const std::string&) {
         disk = std::make_unique<SmallDisk>("1m");
         if (!disk->Ready()) return std::string();
         MakeFile(disk->Path() + "/big.dat", std::string(600000, 'o'), 0644);
         fs::create_hard_link(disk->Path() + "/big.dat", disk->Path() + "/twin.dat");
         return disk->Path() + "/big.dat";
       },
       "it has other links", "No space left on device"},
  };
  PlatformSetReplaceNotes(CatchNote);
  chmod(folder_.c_str(), 0755);  // the other users' way in
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needsRoot && !root) {
      std::printf("skipped \"%s\": needs root (to make files of other users, or mount)\n", row.name);
      continue;
    }
    const std::string folder = folder_ + "/" + std::to_string(n++);
    fs::create_directory(folder);
    const std::string saved = row.make(folder);
    if (saved.empty()) {
      std::printf("skipped \"%s\": cannot mount here\n", row.name);
      continue;
    }
    const std::string file = fs::canonical(saved).string();
    struct stat before, after;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const bool link = fs::is_symlink(saved);
    const std::string old = ReadAll(file);
    const std::string bytes[2] = {row.failure ? std::string(1200000, 'n') : "new",
                                  row.failure ? std::string(1100000, 'n') : "newer, in pieces"};
    for (int pieces = 0; pieces < 2; ++pieces) {
      const SaveResult result = Save(saved, bytes[pieces], pieces == 1, row.writer);
      ASSERT_EQ(stat(file.c_str(), &after), 0);
      EXPECT_EQ(fs::is_symlink(saved), link);
      if (row.failure != nullptr) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.why, row.failure);
        EXPECT_EQ(ReadAll(file), old);
        EXPECT_EQ(after.st_size, before.st_size);
      } else {
        EXPECT_TRUE(result.ok) << result.why;
        EXPECT_EQ(ReadAll(saved), bytes[pieces]);
        EXPECT_EQ(ReadAll(file), bytes[pieces]);
      }
      EXPECT_EQ(result.note, row.inPlaceWhy && result.ok ? file + " written in place: " + row.inPlaceWhy : "");
      if (row.inPlaceWhy != nullptr) {
        EXPECT_EQ(after.st_ino, before.st_ino);
      }
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      EXPECT_EQ(TemporaryFilesBelow(fs::path(file).parent_path().string()), 0);
      EXPECT_FALSE(fs::exists(PlatformSavingCopyName(file)));  // the whole copy goes once the file holds it
    }
    if (std::string(row.name) == "a file mounted on its own") umount2((folder + "/mounted.dat").c_str(), MNT_DETACH);
    chmod(folder.c_str(), 0755);
    if (fs::exists(folder + "/game")) chmod((folder + "/game").c_str(), 0755);
  }
  PlatformSetReplaceNotes(nullptr);
}

// In a sticky folder anyone may write to, a link planted by another user is never followed
// (the kernel's rule for an open); elsewhere, or when the link is the saver's own or the
// folder owner's, it is.
TEST_F(FileReplaceTest, AnotherUsersLinkInASharedFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as two users";
  struct Row {
    const char* name;
    mode_t folderMode;
    uid_t linkOwner;
    bool followed;
  } const rows[] = {
      {"the other user's link in a sticky shared folder", 01777, kWriter, false},
      {"the saver's own link there", 01777, kOwner, true},
      {"the folder owner's link there", 01777, 0, true},
      {"the other user's link in a shared folder that is not sticky", 0777, kWriter, true},
      {"the other user's link in a sticky folder only its owner writes", 01755, kWriter, true},
  };
  chmod(folder_.c_str(), 0755);
  const std::string home = folder_ + "/home";
  fs::create_directory(home);
  ASSERT_EQ(chown(home.c_str(), kOwner, kGroup), 0);
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string mine = home + "/mine" + std::to_string(n) + ".dat";
    const std::string shared = folder_ + "/shared" + std::to_string(n++);
    MakeFile(mine, "the saver's own file", 0644, kOwner, kGroup);
    fs::create_directory(shared);
    chmod(shared.c_str(), row.folderMode);
    const std::string link = shared + "/best.dat";
    fs::create_symlink(mine, link);
    ASSERT_EQ(lchown(link.c_str(), row.linkOwner, row.linkOwner), 0);
    for (int pieces = 0; pieces < 2; ++pieces) {
      const SaveResult result = Save(link, "array data", pieces == 1, static_cast<int>(kOwner));
      EXPECT_EQ(result.ok, row.followed) << result.why;
      EXPECT_EQ(ReadAll(mine), row.followed ? "array data" : "the saver's own file");
      if (!row.followed) {
        EXPECT_EQ(result.why, link + " is a link of another user in a shared folder: it is not followed");
      }
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_EQ(TemporaryFilesBelow(folder_), 0);
    }
  }
}

// A copy killed at any moment leaves either no file under the target's name or the whole
// copy; what the killed copies left beside it goes at the next copy into that folder.
TEST_F(FileReplaceTest, ACopyKilledAtAnyMomentIsWholeUnderItsNameOrNotThere) {
  const std::string source = folder_ + "/source.bin";
  std::string bytes(24 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 / 4096);
  WriteAll(source, bytes);
  const auto start = std::chrono::steady_clock::now();
  std::string why;
  ASSERT_TRUE(PlatformCopyFileNoReplace(source, folder_ + "/timed.bin", &why)) << why;
  const auto copyTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::mt19937 random(12345);
  int cut = 0;
  for (int round = 0; round < 12; ++round) {
    const std::string target = folder_ + "/copy" + std::to_string(round) + ".bin";
    const pid_t child = fork();
    if (child == 0) _exit(PlatformCopyFileNoReplace(source, target) ? 0 : 1);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (copyTime.count() + 1)));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (!fs::exists(target)) {
      ++cut;
      continue;
    }
    EXPECT_EQ(fs::file_size(target), bytes.size()) << target;
    EXPECT_TRUE(ReadAll(target) == bytes) << target << " is not the whole copy";
  }
  std::printf("%d of 12 copies killed before they were whole\n", cut);
  ASSERT_TRUE(PlatformCopyFileNoReplace(source, folder_ + "/last.bin", &why)) << why;
  EXPECT_EQ(TemporaryFilesBelow(folder_), 0);
}

// A source that never ends is copied only as far as the size it had (0 for /proc's files),
// and a stop signal ends a copy with nothing left behind.
TEST_F(FileReplaceTest, ACopyStopsAtTheSourcesSizeAndOnAStopSignal) {
  // Without the bound the copy would grow until the disk fills: here it fails past 4 MB.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const struct rlimit bounded = {4 << 20, old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &bounded), 0);
  const auto oldFileSizeSignal = signal(SIGXFSZ, SIG_IGN);
  std::string why;
  const bool copied = PlatformCopyFileNoReplace("/proc/self/pagemap", folder_ + "/pagemap", &why);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldFileSizeSignal);
  EXPECT_TRUE(copied) << why;
  EXPECT_EQ(fs::file_size(folder_ + "/pagemap"), 0u);

  const std::string source = folder_ + "/source.bin", target = folder_ + "/copy.bin";
  WriteAll(source, std::string(1 << 20, 's'));
  PlatformCatchStopSignals();
  raise(SIGTERM);
  EXPECT_FALSE(PlatformCopyFileNoReplace(source, target, &why));
  EXPECT_EQ(why, "the copy of " + source + " was stopped");
  PlatformClearStopSignal();
  signal(SIGTERM, SIG_DFL);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(TemporaryFilesBelow(folder_), 0);
}

// A save into a file with another hard link goes in place. Killed at any moment, it leaves
// the old file or the new one, or, while the file itself was being written, a whole copy of
// the new bytes beside it; the next save says so and takes that copy away.
TEST_F(FileReplaceTest, AnInPlaceSaveKilledAtAnyMomentLeavesTheOldFileOrAWholeCopy) {
  const std::string target = folder_ + "/scores.dat", twin = folder_ + "/twin.dat";
  const std::string copy = folder_ + "/.scores.dat.saving";
  EXPECT_EQ(PlatformSavingCopyName(target), copy);
  std::string older(16 << 20, 'o'), newer(16 << 20, 'n');
  for (size_t i = 0; i < newer.size(); i += 4096) newer[i] = static_cast<char>(i / 4096);
  WriteAll(target, older);
  fs::create_hard_link(target, twin);
  static std::vector<std::string> notes;
  PlatformSetReplaceNotes([](const char* text) { notes.push_back(text); });
  const auto start = std::chrono::steady_clock::now();
  std::string why;
  ASSERT_TRUE(PlatformReplaceFile(target, newer.data(), newer.size(), false, &why)) << why;
  const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_FALSE(fs::exists(copy));
  std::mt19937 random(54321);
  int old = 0, whole = 0, copied = 0;
  for (int round = 0; round < 12; ++round) {
    ASSERT_TRUE(PlatformReplaceFile(target, older.data(), older.size(), false, &why)) << why;
    ASSERT_FALSE(fs::exists(copy));
    const int watch = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    const pid_t child = fork();
    if (child == 0) _exit(PlatformReplaceFile(target, newer.data(), newer.size(), false, nullptr) ? 0 : 1);
    if (round % 2 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % (saveTime.count() + 1)));
    } else {
      // The other half are killed while the file itself is being written: its first byte
      // changes first.
      char first = 'o';
      siginfo_t ended = {};
      for (int polls = 0; first == 'o' && polls < 10000000 && ended.si_pid == 0; ++polls) {
        ASSERT_EQ(pread(watch, &first, 1, 0), 1);
        waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
    close(watch);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string left = ReadAll(target);
    EXPECT_TRUE(ReadAll(twin) == left);  // still one file
    if (left == older) {
      ++old;
    } else if (left == newer) {
      ++whole;
    } else {
      ASSERT_TRUE(fs::exists(copy)) << "round " << round << ": a cut file and no copy";
      EXPECT_TRUE(ReadAll(copy) == newer) << "round " << round << ": the copy is not whole";
      ++copied;
    }
    if (fs::exists(copy)) {
      EXPECT_EQ(PlatformCutSaveCopy(target), copy);
      EXPECT_EQ(fs::status(copy).permissions(), fs::perms::owner_read | fs::perms::owner_write);
      notes.clear();
      ASSERT_TRUE(PlatformReplaceFile(target, older.data(), older.size(), false, &why)) << why;
      ASSERT_FALSE(notes.empty());
      EXPECT_EQ(notes[0], target + ": an earlier save of it was cut short; its whole copy " + copy + " goes with this save");
      EXPECT_FALSE(fs::exists(copy));
    }
  }
  PlatformSetReplaceNotes(nullptr);
  std::printf("12 kills: %d left the old file, %d the new, %d a cut file beside a whole copy\n", old, whole, copied);
  EXPECT_EQ(PlatformCutSaveCopy(target), "");
  EXPECT_EQ(TemporaryFilesBelow(folder_), 0);
}

}  // namespace
