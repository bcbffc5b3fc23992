// Language texts from SETUP.INI and WORDS.TXT, and the recent files kept in WIN.INI.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ide/ide_local.h"

namespace fs = std::filesystem;

namespace {
// An install root shared by every test in this process and removed when it goes out of scope;
// Write makes missing parent folders, so nested names such as lang/german/words.txt can be
// written.
struct Install {
  fs::path root = fs::temp_directory_path() / ("qv-ide-lang-" + std::to_string(getpid()));
  Install() { fs::create_directories(root); }
  ~Install() { fs::remove_all(root); }
  void Write(const std::string& name, const std::string& text) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name) << text;
  }
};
}  // namespace

// Runs against the shipped data folder; a key that is not in a table yields an empty text rather
// than a failure, and without a help language the help folder is "HELP/".
TEST(LanguageTexts, TheShippedFileHasEveryKeyTheEnvironmentUses) {
  ASSERT_TRUE(LoadLanguageTables(QV_SOURCE_DIR "/data"));
  for (int key : {1, 2, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23})
    EXPECT_FALSE(IdeText(IdeTable::kGeneral, key).empty()) << "GENERAL " << key;
  for (int key : {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 26, 27, 31, 32, 33, 34,
                  41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 61, 62, 71, 72, 73, 74, 75, 76, 77, 78, 79, 91, 92, 93})
    EXPECT_FALSE(IdeText(IdeTable::kMenu, key).empty()) << "MENU " << key;
  for (int key : {1, 2, 3, 4, 5, 6, 7, 10, 11}) EXPECT_FALSE(IdeText(IdeTable::kTitle, key).empty()) << "TITLE " << key;
  for (int key : {0, 2, 3, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 32,
                  33, 34, 35, 43, 44, 45, 46, 47, 48, 50, 51, 52, 53, 54, 55, 56, 58, 59, 60, 62, 63, 64, 70, 71, 72})
    EXPECT_FALSE(IdeText(IdeTable::kDesc, key).empty()) << "DESC " << key;
  EXPECT_FALSE(IdeText(IdeTable::kCompiler, 7).empty());
  EXPECT_TRUE(IdeText(IdeTable::kMenu, 500).empty());
  EXPECT_EQ(HelpFolder(), "HELP/");
}

// TEXTLANGUAGE picks the words file under lang/ in lower case; HELPLANGUAGE is matched without
// regard to case, so "eNgLiSh" still means the plain HELP/ folder.
TEST(LanguageTexts, SetupChoosesLanguageAndHelpFolder) {
  Install install;
  install.Write("SETUP.INI", "[SETTINGS]\nTEXTLANGUAGE=German\nHELPLANGUAGE=eNgLiSh\nTEXTLANGUAGE-CHARSET=161\n");
  install.Write("lang/german/words.txt", "[GENERAL]\n7=Abbrechen\n");
  ASSERT_TRUE(LoadLanguageTables(install.root.string()));
  EXPECT_EQ(IdeText(IdeTable::kGeneral, 7), "Abbrechen");
  EXPECT_EQ(HelpFolder(), "HELP/");
  EXPECT_EQ(TextCharset(), 161);
  // Only the text charset is given, so the help charset stays 0.
  EXPECT_EQ(HelpCharset(), 0);
  // Loading again after a rewrite: the failed load empties the earlier texts, yet the help folder
  // still moves to the French one, upper-cased.
  install.Write("SETUP.INI", "[SETTINGS]\nTEXTLANGUAGE=French\nHELPLANGUAGE=french\n");
  EXPECT_FALSE(LoadLanguageTables(install.root.string()));  // no French file
  EXPECT_TRUE(IdeText(IdeTable::kGeneral, 7).empty());
  EXPECT_EQ(HelpFolder(), "LANG/FRENCH/HELP/");
}

// The list holds four entries, newest first: after a to e it reads e, d, c, b, and a is gone.
TEST(RecentFiles, FifthDropsOldestAndTheListPersistsAcrossRuns) {
  Install install;
  const std::string ini = (install.root / "WIN.INI").string();
  ReadRecentFiles(ini);
  EXPECT_TRUE(IdeUserSettings().recent.empty());
  for (const char* name : {"a.qva", "b.qva", "c.qva", "d.qva", "e.qva"}) AddRecentFile(name, "/p/");
  ASSERT_EQ(IdeUserSettings().recent.size(), 4u);
  EXPECT_EQ(IdeUserSettings().recent[0].name, "e.qva");
  EXPECT_EQ(IdeUserSettings().recent[3].name, "b.qva");
  // The name and folder match c.qva without regard to case, so the entry moves to the front in the
  // new spelling instead of being added, and the count stays 4.
  AddRecentFile("C.QVA", "/P/");  // listed already: only moves to the front
  EXPECT_EQ(IdeUserSettings().recent[0].name, "C.QVA");
  EXPECT_EQ(IdeUserSettings().recent.size(), 4u);
  EXPECT_TRUE(IsRecentFile("e.qva", "/p/"));
  EXPECT_FALSE(IsRecentFile("a.qva", "/p/"));
  // A tool's usable flag is worked out again on reading, from whether its path exists.
  IdeUserSettings().tools[0].path = ini;  // an existing file
  IdeUserSettings().tools[1].path = (install.root / "gone.exe").string();
  ASSERT_TRUE(WriteRecentFiles(ini));

  // The next run reads the same list back.
  IdeUserSettings() = IdeSettings();
  ReadRecentFiles(ini);
  ASSERT_EQ(IdeUserSettings().recent.size(), 4u);
  EXPECT_EQ(IdeUserSettings().recent[0].name, "C.QVA");
  EXPECT_EQ(IdeUserSettings().recent[1].name, "e.qva");
  EXPECT_TRUE(IdeUserSettings().tools[0].usable);
  EXPECT_FALSE(IdeUserSettings().tools[1].usable);

  // A pair with an empty name is skipped and the later ones move up.
  install.Write("WIN.INI", "[QuorvanelStateData]\nRECENTFILE1=\nRECENTFILE2=x.qva\nRECENTPATH2=/q/\n");
  // Reading replaces the whole list: four entries become one, and pair 2 fills slot 0 with its own
  // path.
  ReadRecentFiles(ini);
  ASSERT_EQ(IdeUserSettings().recent.size(), 1u);
  EXPECT_EQ(IdeUserSettings().recent[0].folder, "/q/");
}

TEST(RecentFiles, NameTests) {
  // Extensions are compared without regard to case; a bare "qva" with no dot is not one.
  EXPECT_TRUE(HasSourceExtension("x.QVA"));
  EXPECT_FALSE(HasSourceExtension("qva"));
  EXPECT_TRUE(HasExeExtension("tool.Exe"));
}
