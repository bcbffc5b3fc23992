// Program names matched without case from kept folder listings: each change to the folder,
// made by this process or another, right after a lookup (within the same tick of the folder's
// change time), shows in the next answer; a folder is read once for many new names.
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/folder_listings.h"
#include "platform/folders.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class FolderListings : public testing::Test {
 public:  // the steps' changes reach the folder through the fixture
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("qv-listings-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "Box");
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Box() const { return (folder_ / "Box").string(); }
  void Make(const std::string& name) const { std::ofstream(folder_ / "Box" / name) << "x"; }
  // The name a program's "BOX\name" maps to, as a name inside the box; "-" when there is
  // none (the program's name is then used as it was given).
  std::string Mapped(const std::string& name) const {
    const std::string asked = folder_.string() + "\\BOX\\" + name;
    const std::string mapped = PlatformMapFileName(asked), prefix = Box() + "/";
    if (mapped == folder_.string() + "/BOX/" + name) return "-";
    return mapped.rfind(prefix, 0) == 0 ? mapped.substr(prefix.size()) : "(" + mapped + ")";
  }
  fs::path folder_;
};

// What reading the whole folder answers: the first entry that matches without case.
std::string FirstMatchOnDisk(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  std::string found = name;
  while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr)
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  if (dir != nullptr) closedir(dir);
  return found;
}

}  // namespace

// Each change is made right after the lookup before it, so the folder's change time has
// mostly not moved on: the answers must come from the changes themselves.
TEST_F(FolderListings, EveryChangeShowsInTheNextAnswer) {
  Make("Data.TXT");
  const struct {
    const char* what;
    std::function<void(const FolderListings&)> change;
    const char* asked;
    const char* answer;
  } steps[] = {
      {"a file there", [](const FolderListings&) {}, "data.txt", "Data.TXT"},
      {"a name not there", [](const FolderListings&) {}, "late.txt", "-"},
      {"made after a missing answer", [](const FolderListings& t) { t.Make("LATE.txt"); }, "late.TXT", "LATE.txt"},
      {"renamed", [](const FolderListings& t) { fs::rename(t.folder_ / "Box/Data.TXT", t.folder_ / "Box/DATA.txt"); },
       "data.txt", "DATA.txt"},
      {"moved out", [](const FolderListings& t) { fs::rename(t.folder_ / "Box/DATA.txt", t.folder_ / "Gone.txt"); },
       "data.txt", "-"},
      {"moved in", [](const FolderListings& t) { fs::rename(t.folder_ / "Gone.txt", t.folder_ / "Box/Back.Txt"); },
       "BACK.TXT", "Back.Txt"},
      {"deleted", [](const FolderListings& t) { fs::remove(t.folder_ / "Box/LATE.txt"); }, "late.txt", "-"},
      {"a folder made", [](const FolderListings& t) { fs::create_directory(t.folder_ / "Box/Sub"); }, "SUB", "Sub"},
      {"a folder removed", [](const FolderListings& t) { fs::remove(t.folder_ / "Box/Sub"); }, "SUB", "-"},
      {"the folder made again",
       [](const FolderListings& t) {
         fs::remove_all(t.folder_ / "Box");
         fs::create_directory(t.folder_ / "Box");
         t.Make("Fresh.txt");
       },
       "FRESH.TXT", "Fresh.txt"},
      {"made by another process",
       [](const FolderListings& t) {
         ASSERT_EQ(std::system(("touch '" + t.Box() + "/Other.BIN'").c_str()), 0);
       },
       "other.bin", "Other.BIN"},
  };
  for (const auto& step : steps) {
    step.change(*this);
    EXPECT_EQ(Mapped(step.asked), step.answer) << step.what;
  }
}

// Two names that differ only in case: the one a reading of the folder meets first, as before.
TEST_F(FolderListings, NamesDifferingOnlyInCaseAnswerAsTheFolderListsThem) {
  Make("Twin.txt");
  EXPECT_EQ(Mapped("twin.txt"), "Twin.txt");
  Make("TWIN.txt");
  EXPECT_EQ(Mapped("twin.txt"), FirstMatchOnDisk(Box(), "twin.txt"));
  fs::remove(folder_ / "Box/Twin.txt");
  EXPECT_EQ(Mapped("twin.txt"), "TWIN.txt");
}

// Making a thousand names in a folder reads it once, not once a name; a child process keeps
// a watch of its own and leaves its parent's answers right.
TEST_F(FolderListings, ManyNewNamesReadTheFolderOnce) {
  EXPECT_EQ(Mapped("file0.txt"), "-");
  const unsigned long readsBefore = PlatformFolderListingReads();
  for (int i = 1; i <= 1000; ++i) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    ASSERT_EQ(Mapped(name), "-");
    Make("File" + std::to_string(i) + ".txt");
  }
  EXPECT_EQ(PlatformFolderListingReads(), readsBefore);
  EXPECT_EQ(Mapped("FILE1000.TXT"), "File1000.txt");

  const pid_t child = fork();
  if (child == 0) _exit(Mapped("file7.txt") == "File7.txt" && Mapped("new.txt") == "-" ? 0 : 1);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  Make("NEW.txt");
  EXPECT_EQ(Mapped("new.txt"), "NEW.txt");
}
