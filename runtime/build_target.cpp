// Where a build may write its game: never over a source, and over an existing file only when
// that file is a game built earlier (the command line and the environment share the rule).
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/files.h"
#include "platform/package_format.h"
#include "runtime/runtime.h"

namespace fs = std::filesystem;

bool IsSameFile(const std::string& source, const std::string& output) {
  std::error_code error;
  if (fs::exists(output, error) && fs::equivalent(source, output, error)) return true;
  const fs::path a = fs::weakly_canonical(fs::absolute(source, error), error);
  const fs::path b = fs::weakly_canonical(fs::absolute(output, error), error);
  return !error && a == b;
}

// Only the frame is read (names and lengths), never the whole file; a FIFO or device is no game
// and is never waited on.
bool IsBuiltGame(const std::string& path) {
  const int file = PlatformOpenFileToRead(path);
  struct stat info {};
  if (file < 0) return false;
  bool game = false;
  if (fstat(file, &info) == 0) {
    const PackageByteReader read = [file](uint64_t at, void* out, size_t n) { return PlatformReadAt(file, at, out, n); };
    std::vector<PackageFrameEntry> entries;
    uint64_t start = 0;
    std::optional<uint64_t> checksum;
    if (ReadPackageFrame(read, static_cast<uint64_t>(info.st_size), &entries, &start, &checksum, nullptr))
      for (const PackageFrameEntry& entry : entries) game = game || strcasecmp(entry.name.c_str(), kGameProgramEntry) == 0;
  }
  close(file);
  return game;
}

BuildTarget CheckBuildTarget(const std::string& output, const std::vector<std::string>& sources) {
  for (const std::string& source : sources)
    if (!source.empty() && IsSameFile(source, output)) return BuildTarget::kSource;
  std::error_code error;
  if (fs::exists(output, error) && !IsBuiltGame(output)) return BuildTarget::kNotAGame;
  return BuildTarget::kAllowed;
}
