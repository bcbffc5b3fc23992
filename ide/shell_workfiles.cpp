// The environment's work files: both buffers' text kept in a folder of the session's own in the
// user's state folder whenever it is left (for a run, a build or the end) and every few
// seconds while there are unsaved changes, read back at each entry, and the work of a session
// that did not end (killed, a crash, the display gone) offered back at the next start. The
// session holds a lock in its folder while it lives: the kernel lets go of it when the
// process ends, however it ends, so a folder whose lock is free is a session that is over.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "ide/shell_local.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/signals.h"
#include "runtime/runtime.h"

namespace {

constexpr const char* kWorkFolderPrefix = "work-";
constexpr const char* kWorkLockName = "in-use.lock";

std::string WorkFileIn(const std::string& folder, int n) { return folder + "/" + kWorkFileNames[n - 1]; }
std::string WorkFile(int n) { return WorkFileIn(WorkFolder(), n); }

bool HoldsWorkFiles(const std::string& folder) {
  return PlatformPathExists(WorkFileIn(folder, 1)) || PlatformPathExists(WorkFileIn(folder, 2));
}

// The note beside kept work files, read once (keys end in 1 or 2, as the work files are numbered).
class KeptNote {
 public:
  explicit KeptNote(const std::string& folder)
      : entries_(PlatformReadProfileSection(WorkFileIn(folder, 3).c_str(), "Buffers")) {}
  std::string Value(const std::string& key, const char* fallback) const {
    return PlatformProfileValue(entries_, key.c_str(), fallback);
  }
  // Without the note, nothing is taken as saved.
  bool Unsaved(int n) const { return Value("UNSAVED" + std::to_string(n), "1") != "0"; }
  bool AnyUnsaved() const { return Unsaved(1) || Unsaved(2); }

 private:
  PlatformProfileEntries entries_;
};

using NoteEntries = std::vector<std::pair<std::string, std::string>>;

// What the note says of the buffers as they are now: the current one first.
NoteEntries NoteOf(const SourceEditor& editor) {
  const int current = editor.currentBuffer();
  NoteEntries about;
  for (int i = 1; i <= 2; ++i) {
    const int n = i == 1 ? current : 3 - current;
    const SourceBuffer& b = editor.bufferNumber(n);
    const std::string k = std::to_string(i);
    about.insert(about.end(), {{"BUFFER" + k, std::to_string(n)}, {"NAME" + k, b.name}, {"FOLDER" + k, b.folder},
                               {"UNSAVED" + k, b.unsaved ? "1" : "0"},
                               {"MODIFIED" + k, b.disk.known ? std::to_string(b.disk.modified) : ""},
                               {"SIZE" + k, std::to_string(b.disk.size)}});
  }
  return about;
}

std::string NoteText(const NoteEntries& about) {
  std::string text;
  for (const auto& [key, value] : about) text += key + "=" + value + "\n";
  return text;
}

// The work folders in the state folder of sessions that are over (nobody holds their lock).
// One without a lock file is being made by a start this moment: not ours to judge.
std::vector<std::string> EndedWorkFolders() {
  std::vector<std::string> ended;
  const std::string& state = gProcess.config.stateFolder;
  if (state.empty()) return ended;
  for (const std::string& name : PlatformFolderEntries(state)) {
    const std::string folder = state + "/" + name;
    const std::string lock = folder + "/" + kWorkLockName;
    if (name.rfind(kWorkFolderPrefix, 0) != 0 || folder == gProcess.workFolder || !PlatformIsFolder(folder)) continue;
    if (PlatformPathExists(lock) && !PlatformLockHeld(lock)) ended.push_back(folder);
  }
  return ended;
}

// When the first work file was last written: the newest kept work is offered first.
int64_t WorkStamp(const std::string& folder) {
  std::error_code error;
  const auto stamp = std::filesystem::last_write_time(WorkFileIn(folder, 1), error);
  return error ? 0 : static_cast<int64_t>(stamp.time_since_epoch().count());
}

// However the process ends without leaving (exit() from a library when the display goes, a
// test): unsaved changes are written out for the next start, and a session with none leaves
// no work behind.
pid_t gWorkOwner = 0;  // the process whose session the work folder is (not a child forked from it)
void KeepWorkAtExit() {
  if (gWorkOwner != getpid() || gShell == nullptr || gShell->editor == nullptr) return;
  if (AnyBufferUnsaved()) SaveWorkFiles(nullptr);
  else EndWorkFiles();
}

}  // namespace

const std::string& WorkFolder() {
  if (!gProcess.workFolder.empty()) return gProcess.workFolder;
  const std::string& state = gProcess.config.stateFolder;
  const std::string made = state.empty() ? "" : PlatformMakeUniqueFolder(state + "/" + kWorkFolderPrefix);
  if (made.empty()) return gProcess.config.temporaryFolder;
  const int lock = PlatformHoldLock(made + "/" + kWorkLockName);
  if (lock < 0) {
    PlatformRemoveFolderTree(made);
    return gProcess.config.temporaryFolder;
  }
  gProcess.workFolder = made;
  gProcess.workLock = lock;
  gWorkOwner = getpid();
  static bool keptAtExit = false;
  if (!keptAtExit) keptAtExit = std::atexit(KeepWorkAtExit) == 0;
  return gProcess.workFolder;
}

void EndWorkFiles() {
  if (gProcess.workFolder.empty()) return;
  if (gShell != nullptr && AnyBufferUnsaved() && PlatformStopSignal() != 0) return;
  PlatformRemoveFolderTree(gProcess.workFolder);
  PlatformReleaseLock(gProcess.workLock);
  gProcess.workFolder.clear();
  gProcess.workLock = -1;
}

// workfile.tmp holds the current buffer, workfil2.tmp the other one: copies of the text, not
// saves of the source (its unsaved flag and its file's stamp stay as they are). What they are
// (which buffer, the source's name and folder, unsaved or not, the file's stamp) goes into the
// third file, for a later start to offer them back should this session not end. False with
// the first reason when any of them could not be written: what is on disk is then older than
// the text, or missing.
bool SaveWorkFiles(std::string* whyNot) {
  std::string why;
  auto failed = [&](const std::string& reason) {
    if (why.empty()) why = reason.empty() ? "cannot write" : reason;
  };
  const SourceEditor& editor = *gShell->editor;
  const int current = editor.currentBuffer();
  for (int i = 1; i <= 2; ++i) {
    const std::string bytes = editor.SourceBytesOf(i == 1 ? current : 3 - current);
    std::string reason;
    if (!PlatformReplaceFile(WorkFile(i), bytes.data(), bytes.size(), false, &reason)) failed(reason);
  }
  const NoteEntries about = NoteOf(editor);
  gProcess.workCurrent = current;
  if (!PlatformWriteProfileStrings(WorkFile(3).c_str(), "Buffers", about)) failed("");
  if (why.empty()) {
    gShell->workFilesEdits = editor.edits();
    gShell->workFilesNote = NoteText(about);
  }
  if (whyNot != nullptr) *whyNot = why;
  return why.empty();
}

// While there are unsaved changes, the work files follow the text every few seconds, so a
// crash or a kill of the environment itself costs at most those seconds of typing: the next
// start offers the work files back. Their note follows the buffers too (a save, a name given,
// the other buffer shown), so what comes back has the names it had; once everything is saved,
// the note says so, and a later start removes the files unasked.
void KeepWorkFilesCurrent(uint32_t now) {
  ShellState& s = *gShell;
  if (now - s.workFilesCheckedAt < kWorkFilesInterval) return;
  s.workFilesCheckedAt = now;
  if ((AnyBufferUnsaved() && s.editor->edits() != s.workFilesEdits) || NoteText(NoteOf(*s.editor)) != s.workFilesNote)
    SaveWorkFiles(nullptr);
}

// Every full entry reloads the work files, so the text of a source without a name (or with
// changes not saved yet) is there again after a run.
void LoadWorkFiles() {
  SourceEditor& editor = *gShell->editor;
  const int current = gProcess.workCurrent;
  for (int i = 0; i < 2; ++i) {
    editor.SelectBuffer(i == 0 ? current : 3 - current);
    if (PlatformFileReadable(WorkFile(i + 1))) editor.LoadSource(WorkFile(i + 1), nullptr);
  }
  editor.SelectBuffer(current);
}

// Kept work in which every buffer had been saved holds nothing the files lack: it goes
// without a question, and the newest folder with changes not saved is offered back. Work kept
// by an older version in the temporary folder is offered the same way, once.
void OfferKeptWork() {
  if (gProcess.keptWorkLooked) return;
  gProcess.keptWorkLooked = true;
  std::vector<std::string> folders = EndedWorkFolders();
  for (const std::string& folder : KeptWorkFolders()) folders.push_back(folder);
  std::vector<std::pair<int64_t, std::string>> kept;
  for (const std::string& folder : folders) {
    if (!HoldsWorkFiles(folder) || !KeptNote(folder).AnyUnsaved()) PlatformRemoveFolderTree(folder);
    else kept.push_back({WorkStamp(folder), folder});
  }
  if (kept.empty()) return;
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  gProcess.keptWorkFolder = kept.front().second;
  OpenShellRequester(4, 16);
  gShell->requester.AskInstead(IdeText(IdeTable::kDesc, 41));
}

// Yes: both buffers get the kept text back as they were (names, unsaved changes, the stamp of
// their files, so a file changed since is still not saved over unasked). The kept folder goes
// once it has been answered for, unless a work file could not be loaded back: then it stays,
// to be offered again at the next start, so nothing of it is lost.
void TakeKeptWork(bool loadBack) {
  const std::string folder = gProcess.keptWorkFolder;
  gProcess.keptWorkFolder.clear();
  if (folder.empty()) return;
  if (loadBack) {
    SourceEditor& editor = *gShell->editor;
    const KeptNote note(folder);
    std::string failed;  // the first work file that could not be loaded
    for (int i = 1; i <= 2; ++i) {
      const std::string k = std::to_string(i);
      const int n = note.Value("BUFFER" + k, k.c_str()) == "2" ? 2 : 1;
      editor.SelectBuffer(n);
      const std::string path = WorkFileIn(folder, i);
      if (!PlatformFileReadable(path) || !editor.LoadSource(path, nullptr)) {
        if (failed.empty()) failed = path;
        continue;
      }
      SourceBuffer& b = editor.buffer();
      b.name = note.Value("NAME" + k, "");
      b.folder = note.Value("FOLDER" + k, "");
      b.unsaved = note.Unsaved(i);
      const std::string modified = note.Value("MODIFIED" + k, "");
      b.disk = {};
      if (!b.name.empty() && !modified.empty())
        b.disk = {true, std::strtoll(modified.c_str(), nullptr, 10), std::strtoll(note.Value("SIZE" + k, "0").c_str(), nullptr, 10)};
    }
    editor.SelectBuffer(note.Value("BUFFER1", "1") == "2" ? 2 : 1);
    BuildTitle();
    if (!failed.empty()) {
      SetShellTitle(IdeText(IdeTable::kDesc, 14) + ": " + failed);
      return;
    }
    SetShellTitle(IdeText(IdeTable::kDesc, 42));
    // The taken-back work lives in this session's work files before its kept copy goes.
    if (!SaveWorkFiles(nullptr)) return;
  }
  PlatformRemoveFolderTree(folder);
}
