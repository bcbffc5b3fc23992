// The environment's texts from the language file SETUP.INI names, the help folder, and the
// recent files and tool programs kept in the user's WIN.INI.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "ide/ide_local.h"
#include "platform/folders.h"
#include "platform/profile.h"

namespace {

// Lives for the whole process; filled by LoadLanguageTables, emptied by FreeLanguageTables.
struct LanguageState {
  // One table per kTables entry, indexed by the IdeTable value as an int; each is sized to its
  // entry count on a load and emptied by FreeLanguageTables, after which IdeText finds every key
  // out of range.
  std::vector<std::string> tables[6];
  // Stays "HELP/" until LoadLanguageTables picks a folder from the help language.
  std::string helpFolder = "HELP/";
  // Both charsets stay 0 when SETUP.INI leaves the value blank.
  int textCharset = 0;
  int helpCharset = 0;
};
LanguageState gLanguage;
// Holds the recent-file list and the five tool entries that ReadRecentFiles fills and
// WriteRecentFiles saves.
IdeSettings gSettings;

// A section of WORDS.TXT and how many numbered keys, 0 to entries-1, are read from it.
struct TableInfo {
  const char* section;
  int entries;
};
// In the order of IdeTable.
constexpr TableInfo kTables[6] = {{"GENERAL", 30}, {"MENU", 100}, {"TITLE", 20},
                                  {"DESC", 80},    {"COMPILER", 60}, {"ERRORS", 200}};
// The WIN.INI section that holds the recent files and the tool paths.
constexpr const char* kStateSection = "QuorvanelStateData";

bool SameWithoutCase(const std::string& a, const std::string& b) { return UpperCase(a) == UpperCase(b); }

// The size check comes before substr, so a path shorter than the suffix is false rather than an
// out-of-range call; "GAME.QVA" against ".qva" compares ".QVA" with ".QVA".
bool EndsWithoutCase(const std::string& path, const char* suffix) {
  const std::string s(suffix);
  return path.size() >= s.size() && SameWithoutCase(path.substr(path.size() - s.size()), s);
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// atoi turns text that does not start with a number into 0, the same as a blank value.
int CharsetNumber(const std::string& text) { return text.empty() ? 0 : std::atoi(text.c_str()); }

}  // namespace

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The tables are freed first, so a false return leaves them empty, while the help folder and both
// charsets are still set from SETUP.INI.
bool LoadLanguageTables(const std::string& installFolder) {
  FreeLanguageTables();
  const std::string setup = PlatformMapFileName(installFolder + "/SETUP.INI");
  const std::string textLanguage = PlatformReadProfileString(setup.c_str(), "SETTINGS", "TEXTLANGUAGE", "English");
  const std::string helpLanguage = PlatformReadProfileString(setup.c_str(), "SETTINGS", "HELPLANGUAGE", "English");
  gLanguage.textCharset = CharsetNumber(PlatformReadProfileString(setup.c_str(), "SETTINGS", "TEXTLANGUAGE-CHARSET", ""));
  gLanguage.helpCharset = CharsetNumber(PlatformReadProfileString(setup.c_str(), "SETTINGS", "HELPLANGUAGE-CHARSET", ""));
  // A help language of "French" gives "LANG/FRENCH/HELP/"; "english" in any case gives "HELP/".
  gLanguage.helpFolder = SameWithoutCase(helpLanguage, "English") ? "HELP/" : "LANG/" + UpperCase(helpLanguage) + "/HELP/";

  // The folder names are matched without case, so "lang/english" serves "LANG\ENGLISH".
  const std::string words = PlatformMapFileName(installFolder + "/LANG/" + UpperCase(textLanguage) + "/WORDS.TXT");
  // A missing or non-regular WORDS.TXT ends the load here with every table empty.
  if (!IsRegularFile(words)) return false;
  for (int t = 0; t < 6; ++t) {
    gLanguage.tables[t].assign(kTables[t].entries, std::string());
    for (int key = 0; key < kTables[t].entries; ++key) {
      // Keys are the decimal index, "0", "1" and so on; a key that is not in the file reads as an
      // empty string.
      std::string value = PlatformReadProfileString(words.c_str(), kTables[t].section, std::to_string(key).c_str(), "");
      if (value.size() > 255) value.resize(255);
      gLanguage.tables[t][key] = std::move(value);
    }
  }
  return true;
}

void FreeLanguageTables() {
  for (auto& table : gLanguage.tables) table.clear();
}

// The shared static empty string is returned for a key out of range or an unloaded table, so the
// reference is valid in every case.
const std::string& IdeText(IdeTable table, int key) {
  static const std::string kNone;
  const auto& entries = gLanguage.tables[static_cast<int>(table)];
  if (key < 0 || key >= static_cast<int>(entries.size())) return kNone;
  return entries[key];
}

const std::string& HelpFolder() { return gLanguage.helpFolder; }
int TextCharset() { return gLanguage.textCharset; }
int HelpCharset() { return gLanguage.helpCharset; }

IdeSettings& IdeUserSettings() { return gSettings; }

// Reads RECENTFILE1-4 with RECENTPATH1-4, then MEDITOR1-5 into tools 0-4, cutting each value to
// 255 characters.
void ReadRecentFiles(const std::string& winIni) {
  gSettings.recent.clear();
  for (int i = 1; i <= 4; ++i) {
    const std::string fileKey = "RECENTFILE" + std::to_string(i), pathKey = "RECENTPATH" + std::to_string(i);
    std::string name = PlatformReadProfileString(winIni.c_str(), kStateSection, fileKey.c_str(), "");
    std::string folder = PlatformReadProfileString(winIni.c_str(), kStateSection, pathKey.c_str(), "");
    // A pair with an empty name is skipped; the later pairs move up.
    if (!name.empty()) gSettings.recent.push_back({name.substr(0, 255), folder.substr(0, 255)});
  }
  for (int i = 0; i < 5; ++i) {
    const std::string key = "MEDITOR" + std::to_string(i + 1);
    ToolEntry& tool = gSettings.tools[i];
    tool.path = PlatformReadProfileString(winIni.c_str(), kStateSection, key.c_str(), "").substr(0, 255);
    // A tool is usable only when its path names an existing regular file; the process id is reset
    // because nothing has been started yet.
    tool.usable = !tool.path.empty() && IsRegularFile(tool.path);
    tool.processId = 0;
  }
}

// Only as many RECENTFILE/RECENTPATH pairs as the list holds go into the written set, numbered
// from 1; all five MEDITOR keys are always included.
bool WriteRecentFiles(const std::string& winIni) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (size_t i = 0; i < gSettings.recent.size(); ++i) {
    entries.push_back({"RECENTFILE" + std::to_string(i + 1), gSettings.recent[i].name});
    entries.push_back({"RECENTPATH" + std::to_string(i + 1), gSettings.recent[i].folder});
  }
  for (int i = 0; i < 5; ++i) entries.push_back({"MEDITOR" + std::to_string(i + 1), gSettings.tools[i].path});
  return PlatformWriteProfileStrings(winIni.c_str(), kStateSection, entries);
}

bool IsRecentFile(const std::string& name, const std::string& folder) {
  return std::any_of(gSettings.recent.begin(), gSettings.recent.end(), [&](const RecentFile& r) {
    return SameWithoutCase(r.name, name) && SameWithoutCase(r.folder, folder);
  });
}

// A name and folder already in the list, matched without case, moves to the front instead of
// appearing twice; with A,B,C,D, adding B gives B,A,C,D and adding E gives E,A,B,C.
void AddRecentFile(const std::string& name, const std::string& folder) {
  if (name.empty()) return;
  auto& list = gSettings.recent;
  auto same = std::find_if(list.begin(), list.end(), [&](const RecentFile& r) {
    return SameWithoutCase(r.name, name) && SameWithoutCase(r.folder, folder);
  });
  if (same != list.end()) list.erase(same);
  list.insert(list.begin(), RecentFile{name.substr(0, 255), folder.substr(0, 255)});
  if (list.size() > 4) list.resize(4);
}

bool HasSourceExtension(const std::string& path) { return EndsWithoutCase(path, ".qva"); }
bool HasExeExtension(const std::string& path) { return EndsWithoutCase(path, ".exe"); }

// Only the last path part is checked for a dot, so "dir.v/prog" becomes "dir.v/prog.qva" while
// "prog.txt" is kept as it is.
std::string WithSourceExtension(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  return base.find('.') == std::string::npos ? name + ".qva" : name;
}

// Items from index 10 on are the recent files, then a "-" separator if there are any, then MENU
// text 18; every later slot up to 15 is cleared and disabled. With three files that is 10-12,
// separator 13, 14 returned and 15 cleared.
int RebuildRecentItems(MenuRecord& fileMenu, const std::string& currentFolder) {
  auto trimmed = [](std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  };
  int item = 10;
  for (const RecentFile& file : gSettings.recent) {
    std::string text = file.name;
    // A file outside the current folder is shown with its folder's last part, so "/work/game/"
    // with "main.qva" gives "game/main.qva".
    if (!SameWithoutCase(trimmed(file.folder), trimmed(currentFolder))) {
      const std::string folder = trimmed(file.folder);
      const size_t slash = folder.find_last_of('/');
      text = (slash == std::string::npos ? folder : folder.substr(slash + 1)) + "/" + file.name;
      while (!text.empty() && TextWidth(text) >= 256) text.erase(0, 1);
    }
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Cutting from the front keeps the last 32 characters, so the file name stays visible.
    if (text.size() > 32) text.erase(0, text.size() - 32);
    fileMenu.items[item] = text;
    fileMenu.labels[item].clear();
    fileMenu.enabled[item] = true;
    ++item;
  }
  if (item > 10) {
    fileMenu.items[item] = "-";
    fileMenu.labels[item].clear();
    fileMenu.enabled[item] = false;
    ++item;
  }
  const int leave = item;
  fileMenu.items[leave] = IdeText(IdeTable::kMenu, 18).substr(0, 32);
  fileMenu.labels[leave].clear();
  fileMenu.enabled[leave] = true;
  fileMenu.enabled[9] = false;  // the separator above the list
  for (int i = leave + 1; i < 16; ++i) fileMenu.items[i].clear(), fileMenu.enabled[i] = false;
  return leave;
}
