// The package appended to an executable: reading its entries through a bounded cursor,
// extracting them to temporary files for the commands that open files by name, and writing.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/byte_cursor.h"
#include "platform/carried.h"
#include "platform/carried_archive.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/package_format.h"
#include "runtime/runtime_local.h"

namespace {

// Package names compare lower-cased with backslashes.
std::string PackageName(std::string name) {
  for (char& c : name) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '/') c = '\\';
  }
  return name;
}

bool Fail(std::string* whyNot, const std::string& reason) {
  if (whyNot != nullptr) *whyNot = reason;
  return false;
}

constexpr size_t kCopyPiece = 1 << 20;  // what an extraction holds in memory at once

}  // namespace

bool ParsePackageBytes(const uint8_t* image, size_t size, std::vector<PackageEntryView>* entries,
                       std::string* whyNot) {
  entries->clear();
  const PackageByteReader fromMemory = [image, size](uint64_t at, void* out, size_t n) {
    if (at > size || n > size - at) return false;
    std::memcpy(out, image + at, n);
    return true;
  };
  std::vector<PackageFrameEntry> frame;
  uint64_t start = 0;
  std::optional<uint64_t> checksum;
  if (!ReadPackageFrame(fromMemory, size, &frame, &start, &checksum, whyNot)) return false;
  if (checksum && !PackageChecksumMatches(fromMemory, size, *checksum))
    return Fail(whyNot, "the package does not match its checksum");
  for (const PackageFrameEntry& entry : frame)
    entries->push_back({PackageName(entry.name), image + entry.offset, entry.size, entry.offset});
  return true;
}

bool ParsePackage(const std::vector<uint8_t>& image, std::vector<PackageEntryView>* entries, std::string* whyNot) {
  return ParsePackageBytes(image.data(), image.size(), entries, whyNot);
}

// Lives from OpenPackage to ClosePackage (the run). The file stays open, not mapped: an
// entry is read a piece at a time when the program first asks for it, and a game rebuilt
// over this one while it runs does not change what it reads.
static struct {
  int file = -1;
  std::vector<PackageEntryView> entries;  // the game's own: the carried archive is not one
  std::string mediaFolder;  // the media folder's own name as packed (lower-cased), or ""
  std::vector<std::string> extracted;  // temporary files written, deleted at close
  std::string path;  // the executable the package was read from
} gPackage;

// Lives for the process; tests may point the folders elsewhere. The run folder is made on
// first use and removed at shut-down.
static struct {
  std::string executable, temporary, start;
  bool known = false;
  bool temporaryKnown = false;
  bool ownsRunFolder = false;  // temporary is this process's own run folder
  int owner = 0;               // the process that made it
} gFolders;

static void KnowFolders() {
  if (gFolders.known) return;
  gFolders.executable = PlatformExecutableFolder();
  gFolders.start = PlatformCurrentFolder();
  gFolders.known = true;
}

// The run's own folder inside the user's private temporary folder, so two games running at
// once never overwrite each other's extracted "_virtual." files.
// The folder goes when the process ends, also without a shut-down (a test, an exit from a
// library); only the process that made it removes it, never a child forked from it.
const std::string& TemporaryFolder() {
  if (!gFolders.temporaryKnown) {
    std::string base = PlatformTemporaryFolder();
    std::string run = base + "/run-" + std::to_string(getpid());
    gFolders.ownsRunFolder = !base.empty() && PlatformMakePrivateFolder(run);
    gFolders.temporary = gFolders.ownsRunFolder ? run : base;
    gFolders.temporaryKnown = true;
    gFolders.owner = getpid();
    static bool removedAtExit = false;
    if (gFolders.ownsRunFolder && !removedAtExit) removedAtExit = std::atexit([] {
      if (gFolders.owner == getpid()) RemoveRunFolder();
    }) == 0;
  }
  return gFolders.temporary;
}

namespace {

// The entries of the private temporary folder left by processes gone without their shut-down
// (killed, a crash, the power cut): "run-<pid>" folders, and the driver's "run-<pid>.dat" and
// "_exefile-<pid>.dat".
std::vector<std::string> StaleRunEntries(const std::string& base) {
  std::vector<std::string> stale;
  for (const std::string& name : PlatformFolderEntries(base)) {
    size_t digits = name.rfind("run-", 0) == 0 ? 4 : name.rfind("_exefile-", 0) == 0 ? 9 : 0;
    if (digits == 0) continue;
    size_t end = digits;
    while (end < name.size() && end - digits < 9 && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
    const std::string rest = name.substr(end);
    if (end == digits || !(rest.empty() || rest == ".dat") || (digits == 9 && rest.empty())) continue;
    const int pid = std::stoi(name.substr(digits, end - digits));
    if (pid != getpid() && !PlatformProcessExists(pid)) stale.push_back(name);
  }
  return stale;
}

// The environment keeps its buffers' text in its run folder: a folder that holds it is the
// work of a session that did not end, kept until the environment offers it back.
bool HoldsWorkFiles(const std::string& folder) {
  return PlatformPathExists(folder + "/" + kWorkFileNames[0]) || PlatformPathExists(folder + "/" + kWorkFileNames[1]);
}

}  // namespace

void RemoveStaleRunFolders() {
  const std::string base = PlatformTemporaryFolder();
  if (base.empty()) return;
  for (const std::string& name : StaleRunEntries(base))
    if (!HoldsWorkFiles(base + "/" + name)) PlatformRemoveFolderTree(base + "/" + name);
}

std::vector<std::string> KeptWorkFolders() {
  const std::string base = PlatformTemporaryFolder();
  std::vector<std::pair<int64_t, std::string>> kept;
  if (base.empty()) return {};
  for (const std::string& name : StaleRunEntries(base)) {
    const std::string folder = base + "/" + name;
    struct stat info;
    if (!HoldsWorkFiles(folder)) continue;
    kept.push_back({stat((folder + "/" + kWorkFileNames[0]).c_str(), &info) == 0 ? int64_t{info.st_mtime} : 0, folder});
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> folders;
  for (auto& entry : kept) folders.push_back(std::move(entry.second));
  return folders;
}

void KeepRunFolderAtExit() { gFolders.ownsRunFolder = false; }

const std::string& ExecutableFolder() {
  KnowFolders();
  return gFolders.executable;
}
const std::string& StartFolder() {
  KnowFolders();
  return gFolders.start;
}

void RemoveRunFolder() {
  if (gFolders.ownsRunFolder) PlatformRemoveFolderTree(gFolders.temporary);
  gFolders.ownsRunFolder = false;
  gFolders.temporaryKnown = false;
}

void SetFoldersForTests(const std::string& executableFolder, const std::string& temporaryFolder) {
  KnowFolders();
  gFolders.executable = executableFolder;
  gFolders.temporary = temporaryFolder;
  gFolders.temporaryKnown = true;
  gFolders.ownsRunFolder = false;
}

// Empty (nothing is read or written) when the user has no configuration folder of their own.
static std::string InConfigFolder(const char* name) {
  const std::string folder = PlatformConfigFolder();
  return folder.empty() ? "" : folder + "/" + name;
}

std::string UserStateFilePath() { return InConfigFolder("WIN.INI"); }

std::string LogFilePath() {
  if (PlatformFolderWritable(ExecutableFolder())) return ExecutableFolder() + "/QV.LOG";
  return InConfigFolder("QV.LOG");
}

std::string MapProgramPath(const char* name) {
  NoteProgramFileName(name);
  std::string path = PlatformMapFileName(name);
  // A program that loads or saves a file an in-place save left cut is told so.
  if (const std::string copy = PlatformCutSaveCopy(path); !copy.empty()) NoteCutSave(name, copy);
  return path;
}


// Reads the file's package: its frame, then, for a game, every byte against the checksum the
// build wrote (the stub, the program, the media and the libraries alike: a damaged game never
// starts). The carried archive's entry is not kept with the game's own but its place is
// returned in *carried (size 0 when there is none); the media folder's name is kept apart
// too. False with the reason when there is no package, a damaged one, or one with neither
// files nor an archive.
static bool ReadPackage(const char* executablePath, std::string* whyNot, PackageEntryView* carried = nullptr) {
  ClosePackage();
  const int file = open(executablePath, O_RDONLY | O_CLOEXEC);
  struct stat info {};
  const int error = file < 0 || fstat(file, &info) != 0 ? errno : 0;
  if (error != 0 || !S_ISREG(info.st_mode)) {
    const std::string why = error != 0 ? std::strerror(error) : "not a regular file";
    if (file >= 0) close(file);
    return Fail(whyNot, "cannot read " + std::string(executablePath) + ": " + why);
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  const PackageByteReader fromFile = [file](uint64_t at, void* out, size_t n) { return PlatformReadAt(file, at, out, n); };
  std::vector<PackageFrameEntry> frame;
  uint64_t start = 0;
  std::optional<uint64_t> checksum;
  if (!ReadPackageFrame(fromFile, size, &frame, &start, &checksum, whyNot)) {
    close(file);
    return false;
  }
  PackageEntryView archive{"", nullptr, 0, 0};
  bool carries = false;
  std::string mediaFolder;
  for (const PackageFrameEntry& entry : frame) {
    const std::string name = PackageName(entry.name);
    if (name == kCarriedPackageEntry) {
      archive = {name, nullptr, entry.size, entry.offset};
      carries = true;
    } else if (name == kMediaFolderEntry) {
      mediaFolder.resize(std::min<uint32_t>(entry.size, kMaxPackageEntryName));
      if (!PlatformReadAt(file, entry.offset, mediaFolder.data(), mediaFolder.size())) mediaFolder.clear();
      mediaFolder = PackageName(mediaFolder);
    } else {
      gPackage.entries.push_back({name, nullptr, entry.size, entry.offset});
    }
  }
  if (carried != nullptr) *carried = archive;
  if (gPackage.entries.empty() && !carries) {
    close(file);
    return Fail(whyNot, "the package holds no files");
  }
  // The development executable's package holds only its libraries, each checked as it is
  // unpacked; a game's is read whole once, a piece at a time. A package in the plain format
  // has no checksum to check.
  if (!gPackage.entries.empty() && checksum && !PackageChecksumMatches(fromFile, size, *checksum)) {
    gPackage.entries.clear();
    close(file);
    return Fail(whyNot, "its bytes do not match the checksum it was built with: the file was changed or damaged "
                        "after it was built");
  }
  gPackage.file = file;
  gPackage.mediaFolder = mediaFolder;
  gPackage.path = executablePath;
  return true;
}

bool OpenPackage(const char* executablePath) { return ReadPackage(executablePath, nullptr); }

// Where an ELF executable's own contents end (its headers, segments and section table), or 0
// when the file is not a little-endian ELF file whose headers can be read. A player whose
// file is longer carries something after its program: a package, whole or damaged.
static uint64_t ElfExtent(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code error;
  const uint64_t length = std::filesystem::file_size(path, error);
  if (!in || error || length < 64) return 0;
  const ByteCursor::Fetch fetch = [&in](uint64_t at, void* out, size_t n) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    return static_cast<bool>(in.read(static_cast<char*>(out), static_cast<std::streamsize>(n)));
  };
  ByteCursor file = ByteCursor::Fetching(fetch, length);
  uint8_t ident[6] = {};
  file.Bytes(ident, sizeof ident);
  if (ident[0] != 0x7f || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F' || ident[5] != 1) return 0;
  const bool wide = ident[4] == 2;
  if (!wide && ident[4] != 1) return 0;
  auto wordAt = [&](uint64_t at) {
    file.Seek(at);
    return wide ? file.U64LE() : file.U32LE();
  };
  auto halfAt = [&](uint64_t at) {
    file.Seek(at);
    return uint64_t{file.U16LE()};
  };
  const uint64_t programTable = wordAt(wide ? 0x20 : 0x1c);
  const uint64_t sectionTable = wordAt(wide ? 0x28 : 0x20);
  const uint64_t programEntry = halfAt(wide ? 0x36 : 0x2a), programCount = halfAt(wide ? 0x38 : 0x2c);
  const uint64_t sectionEntry = halfAt(wide ? 0x3a : 0x2e), sectionCount = halfAt(wide ? 0x3c : 0x30);
  if (file.error) return 0;
  if (programEntry < (wide ? 56u : 32u) || programTable > (1ull << 48) || sectionTable > (1ull << 48)) return 0;
  uint64_t extent = std::max<uint64_t>({wide ? 64u : 52u, programTable + programEntry * programCount,
                                        sectionTable + sectionEntry * sectionCount});
  for (uint64_t i = 0; i < programCount; ++i) {
    const uint64_t entry = programTable + i * programEntry;
    if (entry > length || length - entry < programEntry) return 0;  // the whole entry is in the file
    const uint64_t offset = wordAt(entry + (wide ? 8 : 4));
    const uint64_t fileSize = wordAt(entry + (wide ? 0x20 : 0x10));
    if (file.error || offset > (1ull << 48) || fileSize > (1ull << 48)) return 0;
    extent = std::max(extent, offset + fileSize);
  }
  return extent;
}

OwnPackage OpenOwnPackage(const char* executablePath, std::string* whyNot) {
  std::error_code error;
  if (executablePath == nullptr || executablePath[0] == 0)
    return Fail(whyNot, "cannot find its own file: /proc is not mounted, and neither the name it was started by "
                        "nor its argv[0] names one"),
           OwnPackage::kUnreadable;
  const uint64_t size = std::filesystem::file_size(executablePath, error);
  if (!error && access(executablePath, R_OK) != 0) error.assign(errno, std::generic_category());
  if (error)
    return Fail(whyNot, "cannot read its own file " + std::string(executablePath) + ": " + error.message()),
           OwnPackage::kUnreadable;
  const uint64_t extent = ElfExtent(executablePath);
  if (extent != 0 && size == extent) return OwnPackage::kNone;  // nothing appended
  PackageEntryView carried{"", nullptr, 0, 0};
  if (ReadPackage(executablePath, whyNot, &carried)) {
    // The libraries the file carries (the development executable's, or the ones a game was
    // built with) serve the whole process; a damaged archive is a damaged file.
    std::string why;
    if (!carried.name.empty() &&
        !PlatformCarryFrom(executablePath, carried.offset, carried.size, !gPackage.entries.empty(), &why)) {
      ClosePackage();
      if (whyNot != nullptr) *whyNot = why;
      return OwnPackage::kDamaged;
    }
    if (!gPackage.entries.empty()) return OwnPackage::kOpened;
    ClosePackage();
    return OwnPackage::kNone;  // only libraries: the development executable itself
  }
  if (extent == 0) return OwnPackage::kNone;
  if (size < extent && whyNot != nullptr) *whyNot = "the file is cut short: " + std::to_string(size) +
                                                  " bytes of the " + std::to_string(extent) + " its program needs";
  return OwnPackage::kDamaged;
}

bool PackageOpenFrom(const char* executablePath) {
  return !gPackage.entries.empty() && gPackage.path == executablePath;
}

void ClosePackage() {
  for (const std::string& path : gPackage.extracted) PlatformDeleteFile(path);
  gPackage.extracted.clear();
  gPackage.entries.clear();
  if (gPackage.file >= 0) close(gPackage.file);
  gPackage.file = -1;
  gPackage.mediaFolder.clear();
  gPackage.path.clear();
}

int PackageEntryCount() { return static_cast<int>(gPackage.entries.size()); }

// Copies an entry's bytes from the package file to a new file at path, a piece at a time;
// the path holds the whole entry or is left as it was.
static bool CopyEntryTo(const PackageEntryView& entry, const std::string& path, std::string* whyNot) {
  PlatformReplacement out;
  if (!PlatformBeginReplace(path, false, &out, whyNot)) return false;
  std::vector<uint8_t> piece(std::min<size_t>(kCopyPiece, entry.size));
  for (uint64_t done = 0; done < entry.size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), entry.size - done));
    if (!PlatformReadAt(gPackage.file, entry.offset + done, piece.data(), n)) {
      PlatformAbandonReplace(&out);
      return Fail(whyNot, "cannot read the game's own file");
    }
    PlatformWriteReplacement(&out, piece.data(), n);
    done += n;
  }
  return PlatformCommitReplace(&out, whyNot);
}

// Writes an entry to a temporary file of its own: "_virtual.<extension>" for the first
// (the compiled program), "_virtual-<n>.<extension>" for entry n, so two media files of one
// extension are open at once without one overwriting the other. An entry extracted already
// under that extension is not written again: a sound or video reading it keeps its file.
// The path, or "" with the reason in *whyNot.
static std::string ExtractEntry(const PackageEntryView& entry, const char* extension, std::string* whyNot = nullptr) {
  if (TemporaryFolder().empty()) {
    std::string why;
    PlatformTemporaryFolder(&why);
    Fail(whyNot, "no private temporary folder: " + why);
    return "";
  }
  const size_t index = static_cast<size_t>(&entry - gPackage.entries.data());
  std::string path = TemporaryFolder() + "/_virtual" + (index == 0 ? "" : "-" + std::to_string(index)) + "." + extension;
  if (std::find(gPackage.extracted.begin(), gPackage.extracted.end(), path) != gPackage.extracted.end() &&
      PlatformFileReadable(path))
    return path;
  std::string why;
  if (!CopyEntryTo(entry, path, &why)) {
    Fail(whyNot, "cannot write " + path + ": " + why);
    return "";
  }
  if (std::find(gPackage.extracted.begin(), gPackage.extracted.end(), path) == gPackage.extracted.end())
    gPackage.extracted.push_back(path);
  return path;
}

std::string ExtractFirstPackageEntry(std::string* whyNot) {
  if (gPackage.entries.empty()) {
    Fail(whyNot, "no package is open");
    return "";
  }
  return ExtractEntry(gPackage.entries.front(), "dat", whyNot);
}

// Why the last look-up that found its file in the package could not write it out, and for
// which command and name: a full disk is said as such, not as a missing file.
static struct {
  int32_t command = -1;
  std::string name, why;  // why is "" when the file was written out
} gUnpackFailure;

// A program's name as the package compares it: lower-cased, backslashes, no leading ".\".
static std::string SoughtName(const std::string& name) {
  std::string sought = PackageName(name);
  while (sought.rfind(".\\", 0) == 0) sought.erase(0, 2);
  return sought;
}

std::string PackagedFileProblem(const std::string& name) {
  const bool same = gUnpackFailure.command == RunningCommandIndex() && gUnpackFailure.name == SoughtName(name);
  return same ? gUnpackFailure.why : "";
}

std::string MissingFileReason(const std::string& name) {
  const std::string why = PackagedFileProblem(name);
  return why.empty() ? "no such file" : why;
}

template <class Matches>
static bool ResolveBy(std::string& name, const char* extension, Matches matches) {
  NoteProgramFileName(name.c_str());
  const std::string wanted = SoughtName(name);
  // A name that starts with the media folder's own name (media\ball.bmp, as the program
  // reads it from its source folder) finds the file packed as ball.bmp.
  const std::string inMedia = gPackage.mediaFolder + "\\";
  const bool prefixed = !gPackage.mediaFolder.empty() && wanted.size() > inMedia.size() && wanted.rfind(inMedia, 0) == 0;
  for (int pass = 0; pass < (prefixed ? 2 : 1); ++pass) {
    const std::string sought = pass == 0 ? wanted : wanted.substr(inMedia.size());
    for (const PackageEntryView& entry : gPackage.entries) {
      if (!matches(entry.name, sought)) continue;
      std::string why;
      std::string path = ExtractEntry(entry, extension, &why);
      gUnpackFailure = {RunningCommandIndex(), wanted, why};
      if (path.empty()) return false;
      name = path;
      return true;
    }
  }
  return false;
}

bool ResolvePackagedFile(std::string& name, const char* extension) {
  return ResolveBy(name, extension, [](const std::string& entry, const std::string& wanted) { return entry == wanted; });
}

// The extension after the last dot of the name's last part ("dat" when it has none, or one
// too long for a file name of its own): the decoders that choose by extension see the file's.
bool ResolvePackagedFile(std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  const size_t dot = name.rfind('.');
  const bool has = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) &&
                   dot + 1 < name.size() && name.size() - dot <= 16;
  const std::string extension = has ? name.substr(dot + 1) : "dat";
  return ResolvePackagedFile(name, extension.c_str());
}

bool ResolvePackagedFileByBaseName(std::string& name, const char* extension) {
  return ResolveBy(name, extension, [](const std::string& entry, const std::string& wanted) {
    size_t slash = entry.find_last_of('\\');
    return (slash == std::string::npos ? entry : entry.substr(slash + 1)) == wanted;
  });
}

std::string PackedNamesNote() {
  if (gPackage.entries.size() < 2) return "";
  std::string example;
  for (size_t i = 1; i < gPackage.entries.size() && example.empty(); ++i) example = gPackage.entries[i].name;
  std::replace(example.begin(), example.end(), '\\', '/');
  if (gPackage.mediaFolder.empty())
    return "this game holds its files by their paths inside its media folder, as " + example;
  return "this game holds its files by their paths inside its media folder " + gPackage.mediaFolder + ", as " +
         example + " or " + gPackage.mediaFolder + "/" + example;
}

bool FileExists(const char* name) {
  std::string path = name;
  if (ResolvePackagedFile(path, "dat")) return true;
  return PlatformFileReadable(MapProgramPath(name));
}

bool DeleteFileIfExists(const char* name) {
  if (!FileExists(name)) return false;
  return PlatformDeleteFile(MapProgramPath(name));
}
