// The environment's work files: both buffers' text kept in its temporary folder whenever it is
// left (for a run, a build or the end) and every few seconds while there are unsaved changes,
// read back at each entry, and the work of a session that did not end (killed, a crash) offered
// back at the next start.
#include <cstdlib>
#include <string>

#include "ide/shell_local.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "runtime/runtime.h"

namespace {

std::string WorkFileIn(const std::string& folder, int n) { return folder + "/" + kWorkFileNames[n - 1]; }
std::string WorkFile(int n) { return WorkFileIn(gProcess.config.temporaryFolder, n); }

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

}  // namespace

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
  std::vector<std::pair<std::string, std::string>> about;
  for (int i = 1; i <= 2; ++i) {
    const int n = i == 1 ? current : 3 - current;
    const SourceBuffer& b = editor.bufferNumber(n);
    const std::string bytes = editor.SourceBytesOf(n);
    std::string reason;
    if (!PlatformReplaceFile(WorkFile(i), bytes.data(), bytes.size(), false, &reason)) failed(reason);
    const std::string k = std::to_string(i);
    about.insert(about.end(), {{"BUFFER" + k, std::to_string(n)}, {"NAME" + k, b.name}, {"FOLDER" + k, b.folder},
                               {"UNSAVED" + k, b.unsaved ? "1" : "0"},
                               {"MODIFIED" + k, b.disk.known ? std::to_string(b.disk.modified) : ""},
                               {"SIZE" + k, std::to_string(b.disk.size)}});
  }
  gProcess.workCurrent = current;
  if (!PlatformWriteProfileStrings(WorkFile(3).c_str(), "Buffers", about)) failed("");
  if (why.empty()) {
    gShell->workFilesEdits = editor.edits();
    gShell->workFilesHeldUnsaved = AnyBufferUnsaved();
  }
  if (whyNot != nullptr) *whyNot = why;
  return why.empty();
}

// While there are unsaved changes, the work files follow the text every few seconds, so a
// crash or a kill of the environment itself costs at most those seconds of typing: the next
// start offers the work files back. Once everything is saved, their note says so, and a later
// start removes them unasked.
void KeepWorkFilesCurrent(uint32_t now) {
  ShellState& s = *gShell;
  if (now - s.workFilesCheckedAt < kWorkFilesInterval) return;
  s.workFilesCheckedAt = now;
  const bool unsaved = AnyBufferUnsaved();
  if ((unsaved && s.editor->edits() != s.workFilesEdits) || unsaved != s.workFilesHeldUnsaved) SaveWorkFiles(nullptr);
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
// without a question, and the newest folder with changes not saved is offered back.
void OfferKeptWork() {
  if (gProcess.keptWorkLooked) return;
  gProcess.keptWorkLooked = true;
  for (const std::string& folder : KeptWorkFolders()) {
    if (!KeptNote(folder).AnyUnsaved()) {
      PlatformRemoveFolderTree(folder);
      continue;
    }
    gProcess.keptWorkFolder = folder;
    OpenShellRequester(4, 16);
    gShell->requester.AskInstead(IdeText(IdeTable::kDesc, 41));
    return;
  }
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
