// The environment's shell: the entry that starts or resumes the environment, its message
// loop, the window's keys and clicks routed to menus, toolbar, requesters and the editor.
#include "ide/ide.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "compiler/compiler.h"
#include "graphics2d/graphics2d.h"
#include "ide/ide_local.h"
#include "ide/shell_local.h"
#include "platform/files.h"
#include "platform/clock.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "platform/present.h"
#include "platform/profile.h"
#include "platform/signals.h"
#include "platform/window.h"
#include "runtime/runtime.h"

// Lives for the process: what one entry hands to the next and to the driver.
ShellProcess gProcess;
// Lives from IdeStartup to IdeShutdown (kept between entries while the mode word is 5).
ShellState* gShell = nullptr;

// The frame the progress panel shows over while the compiler and the package writer work:
// the environment's last frame, kept for the process.
static Surface* gProgressScreen = nullptr;

void KeepProgressScreen() {
  if (gShell == nullptr || gShell->screen == nullptr) return;
  if (gProgressScreen == nullptr) gProgressScreen = SurfaceCreate(640, 480);
  if (gProgressScreen != nullptr) SurfaceBlit(*gProgressScreen, 0, 0, *gShell->screen, {0, 0, 640, 480}, BlitOptions{});
}

namespace {

void SaveView() {
  SourceEditor& editor = *gShell->editor;
  const int current = editor.currentBuffer();
  for (int n = 1; n <= 2; ++n) {
    editor.SelectBuffer(n);
    gProcess.views[n - 1] = editor.buffer();
    gProcess.views[n - 1].lines.clear();
    gProcess.views[n - 1].snapshot.clear();
  }
  editor.SelectBuffer(current);
  gProcess.currentBuffer = current;
  gProcess.haveViews = true;
}

// Puts back what SaveView kept, over the lines the work files gave.
void RestoreView() {
  if (!gProcess.haveViews) return;
  SourceEditor& editor = *gShell->editor;
  for (int n = 1; n <= 2; ++n) {
    editor.SelectBuffer(n);
    SourceBuffer& b = editor.buffer();
    const SourceBuffer& v = gProcess.views[n - 1];
    const int last = static_cast<int>(b.lines.size()) - 1;
    auto clampPos = [&](TextPos p) {
      p.line = std::clamp(p.line, 0, last);
      p.column = std::clamp(p.column, 0, static_cast<int>(b.lines[p.line].size()));
      return p;
    };
    b.topLine = std::clamp(v.topLine, 0, last);
    b.leftColumn = v.leftColumn;
    b.cursor = clampPos(v.cursor);
    b.anchor = clampPos(v.anchor);
    b.start = clampPos(v.start);
    b.end = clampPos(v.end);
    b.name = v.name;
    b.folder = v.folder;
    b.disk = v.disk;
    b.unsaved = v.unsaved;
    b.findText = v.findText;
    b.replaceText = v.replaceText;
    b.utf8 = v.utf8;  // the work file's bytes alone may read either way (all ASCII)
    b.searchSelection = v.searchSelection;
  }
  editor.SelectBuffer(gProcess.currentBuffer);
  SourceBuffer& b = editor.buffer();
  const SourceBuffer& v = gProcess.views[gProcess.currentBuffer - 1];
  b.start = v.start;  // SelectBuffer cleared the selection
  b.end = v.end;
}

// Reads INTRO: a first start shows the introduction; any later one has the version title,
// only when the process starts (a return from a run shows the source's title).
void ReadIntroFlag() {
  const std::string& ini = gProcess.config.winIni;
  if (ini.empty() || gProcess.introRead) return;
  gProcess.introRead = true;
  const std::string intro = PlatformReadProfileString(ini.c_str(), "QuorvanelStateData", "INTRO", "0");
  if (intro != "0") {
    gProcess.title = "QUORVANEL V1.1";
  } else {
    PlatformWriteProfileString(ini.c_str(), "QuorvanelStateData", "INTRO", "1");
    gShell->introPending = true;
  }
}

bool IdeStartup() {
  gShell = new ShellState();
  ShellState& s = *gShell;
  s.editor = std::make_unique<SourceEditor>(ShellHost());
  s.session.editor = s.editor.get();
  s.session.view = &s.view;
  s.session.host = &ShellHost();
  s.session.installFolder = gProcess.config.installFolder;
  s.session.projectsFolder = gProcess.config.projectsFolder.empty() ? PlatformCurrentFolder() : gProcess.config.projectsFolder;
  s.session.buildExecutable = BuildForSession;
  if (!gProcess.config.winIni.empty()) ReadRecentFiles(gProcess.config.winIni);
  if (gProcess.requesterFolder.empty()) gProcess.requesterFolder = PlatformCurrentFolder();
  s.requester.SetFolder(gProcess.requesterFolder);
  s.requester.SetStartFolder(gProcess.requesterFolder);
  ReadIntroFlag();
  return true;
}

bool IdeInit() {
  std::string why;
  if (!BuildGlyphAtlas() || !LoadIdePictures(gProcess.config.installFolder, &why)) return false;
  gShell->screen = SurfaceCreate(640, 480);
  if (gShell->screen == nullptr) return false;
  SetDisplayStage(2);
  LoadWorkFiles();
  RestoreView();
  BuildMenus();
  return true;
}

// The source named at start (quorvanel FILE.qva) goes into the current buffer once per
// process, as the load requester would load it; a name that does not exist yet starts an
// empty source of that name, which the first save makes.
void LoadStartSource() {
  const std::string& path = gProcess.config.startSource;
  if (path.empty() || gProcess.startSourceTaken) return;
  gProcess.startSourceTaken = true;
  ShellState& s = *gShell;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  s.requester.SetFolder(folder);
  s.requester.SetStartFolder(folder);
  PlatformChangeFolder(folder);
  if (!PlatformPathExists(path)) {
    s.editor->ClearSource();
    SourceBuffer& b = s.editor->buffer();
    b.name = name;
    b.folder = folder;
    gProcess.title = IdeText(IdeTable::kDesc, 37) + " " + name;
    return;
  }
  s.requester.field(1).text = name;
  RequesterAction(s.requester, s.session, 1);
  const SourceBuffer& b = s.editor->buffer();
  gProcess.title = b.name == name && b.folder == folder ? IdeText(IdeTable::kDesc, 13) + ": " + path
                                                        : IdeText(IdeTable::kDesc, 14) + ": " + path;
}

void IdeShutdown() {
  gProcess.requesterFolder = gShell->requester.startFolder();
  SetDisplayStage(0);
  SurfaceDestroy(gShell->screen);
  delete gShell;
  gShell = nullptr;
}

}  // namespace

void SetIdeConfig(const IdeConfig& config) { gProcess.config = config; }
void ResetShellProcess() {
  const IdeConfig config = gProcess.config;
  PlatformReleaseLock(gProcess.workLock);
  gProcess = ShellProcess();
  gProcess.config = config;
}
void SetIdeHost(const IdeHost* host) { gProcess.host = host; }
const IdeHost& ShellHost() { return gProcess.host != nullptr ? *gProcess.host : IdeSdlHost(); }
int IdeModeValue() { return gProcess.mode; }
void SetIdeModeValue(int mode) { gProcess.mode = mode; }
const std::string& IdeTitleText() { return gShell != nullptr ? gShell->view.title : gProcess.title; }
void SetShellTitle(const std::string& title) { SetStatusTitle(gShell->view, title); }
SourceEditor& ShellEditor() { return *gShell->editor; }

bool IdeEnter(const std::string& message, int errorLine) {
  // A message always shows: the version title must not hide a compile or run error.
  if (!message.empty() || gProcess.title.rfind("QUORVANEL", 0) != 0) gProcess.title = message;
  gProcess.goToLine = errorLine;
  gProcess.messageShown = !message.empty();
  if (gProcess.mode != kIdeModeRunKeep || gShell == nullptr) {
    if (gShell != nullptr) IdeShutdown();
    if (!IdeStartup() || !IdeInit()) {
      if (gShell != nullptr) IdeShutdown();
      gProcess.mode = kIdeModeStartFailed;
      return false;
    }
    LoadStartSource();
    OfferKeptWork();
  } else if (message.empty()) {
    gProcess.title = IdeText(IdeTable::kDesc, 47);
  }
  if (gProcess.title.empty()) BuildTitle();
  else SetShellTitle(gProcess.title);
  // The go-to line comes after the view is restored, so it is what shows.
  if (gProcess.goToLine > 0) gShell->editor->GoToSourceLine(gProcess.goToLine);
  gProcess.goToLine = 0;
  gProcess.mode = kIdeModeEnd;
  gShell->leaving = false;
  gShell->screenMarked = true;
  return true;
}

void IdeLeave() {
  gProcess.title = gShell->view.title;
  PlatformSetWindowTitle("Quorvanel");
  // Esc held to leave is let go before anything else reads the keyboard.
  while (PlatformKeyHeld(kPlatformKeyEscape)) PlatformSleep(10);
  if (!gProcess.config.winIni.empty()) WriteRecentFiles(gProcess.config.winIni);
  SaveView();
  // Every leave writes them; one that comes back checked first that they could be written.
  SaveWorkFiles(nullptr);
  // Stopped by a signal (the session ends, the machine shuts down) with changes not saved: the
  // work files stay for the next start to offer back; any other end lets them go.
  if (PlatformStopSignal() != 0 && AnyBufferUnsaved()) KeepRunFolderAtExit();
  if (gProcess.mode == kIdeModeEnd) EndWorkFiles();
  KeepProgressScreen();
  SourceEditor& editor = *gShell->editor;
  gProcess.sourceText.clear();
  const SourceBuffer& b = editor.buffer();
  for (size_t i = 0; i < b.lines.size(); ++i) gProcess.sourceText += b.lines[i] + "\n";
  gProcess.sourceFolder = b.folder;
  if (gProcess.mode != kIdeModeRunKeep) IdeShutdown();
}

int IdeMain(const std::string& message, int errorLine) {
  if (!IdeEnter(message, errorLine)) return gProcess.mode;
  // Keys and clicks left over from the program's run are not the editor's.
  IdeEvent event;
  while (ShellHost().NextEvent(&event)) {
  }
  while (!IdeLoopPass()) {
  }
  IdeLeave();
  return gProcess.mode;
}

namespace {

// A message about what was done to the source (loaded, saved, changes discarded, work loaded
// back) is no longer true once the text changes: the source's own title comes back.
void RetireDoneMessage() {
  ShellState& s = *gShell;
  if (s.view.title != s.titleSeen) {
    s.titleSeen = s.view.title;
    s.titleEdits = s.editor->edits();
    return;
  }
  if (s.editor->edits() == s.titleEdits) return;
  for (int key : {13, 32, 33, 42})
    if (s.view.title.rfind(IdeText(IdeTable::kDesc, key), 0) == 0) {
      BuildTitle();
      s.screenMarked = true;
      return;
    }
}

}  // namespace

bool IdeLoopPass() {
  ShellState& s = *gShell;
  if (!s.helpActive && s.introPending) {
    s.introPending = false;
    ShowHelpPage("intro.htm");
  }
  if (!s.helpActive && s.session.toolTableIn > 0 && --s.session.toolTableIn == 0) OpenShellRequester(71, 71);
  IdeEvent event;
  if (ShellHost().NextEvent(&event)) {
    if (event.kind == IdeEventKind::kQuit) {
      // A stop signal ends at once; closing the window is the leave item (it asks first
      // when there are unsaved changes).
      if (PlatformStopSignal() != 0 || !AnyBufferUnsaved()) return true;
      RunMenuItem(1, s.leaveItem);
    } else {
      ShellHandleEvent(event);
    }
  } else {
    if (!s.requester.IsOpen()) {
      const int before = s.view.menuHover * 100 + s.view.itemHover;
      s.view.marking = s.editor->mouseMarking();
      UpdateMenuHover(s.view);
      if (s.view.menuHover * 100 + s.view.itemHover != before) s.screenMarked = true;
      if (s.helpActive) HelpHoverStatus();
      if (!s.helpActive) {
        EditorMousePass(*s.editor, s.view, s.buttonDown, ShellHost().Milliseconds());
        if (s.view.marking || s.view.thumbDragging || (s.buttonDown && (s.view.menuHover == 31 || s.view.menuHover == 32)))
          s.screenMarked = true;
      }
    }
    if (!DrawShellFrame() && !PlatformIsHeadless()) PlatformSleep(5);
  }
  WatchPrograms();
  KeepWorkFilesCurrent(ShellHost().Milliseconds());
  if (!s.helpActive) RetireDoneMessage();
  return s.leaving;
}

bool ShellLeaveWith(int mode) {
  // The next entry reads the text back from the work files: without them it would come back
  // older, or empty.
  if (mode != kIdeModeEnd) {
    std::string why;
    if (!SaveWorkFiles(&why)) {
      SetShellTitle(IdeText(IdeTable::kDesc, 48) + " " + WorkFolder() + " (" + why + ")");
      return false;
    }
  }
  gProcess.mode = mode;
  gShell->leaving = true;
  return true;
}

// ---- The driver loop ------------------------------------------------------------------------

// The texts: the language file beside the executable, else the English one built in.
static bool LoadEnvironmentTexts(const IdeConfig& config) {
  if (LoadLanguageTables(config.installFolder)) return true;
  const std::string folder = config.temporaryFolder + "/LANG/ENGLISH";
  const std::string_view text = EmbeddedLanguageText();
  auto made = [](const std::string& path) { return PlatformIsFolder(path) || PlatformMakeFolder(path); };
  return made(config.temporaryFolder + "/LANG") && made(folder) &&
         PlatformReplaceFile(folder + "/WORDS.TXT", text.data(), text.size(), false, nullptr) &&
         LoadLanguageTables(config.temporaryFolder);
}

void ActOnModeWord(int mode, const IdeRunner& runner, std::string* message, int* line) {
  message->clear();
  *line = 0;
  if (mode != kIdeModeCompile && mode != kIdeModeCompileRun && mode != kIdeModeRunKeep) return;
  const std::string compiled = gProcess.config.temporaryFolder + "/_ide_run.dat";
  // The title shows what the compile or the run said upper-cased (the environment's own
  // texts as they are).
  if (!runner.Compile(gProcess.sourceText, gProcess.sourceFolder, compiled, message, line)) {
    *message = message->empty() ? "COMPILE ERROR" : UpperCase(*message);
  } else if (mode == kIdeModeCompile) {
    *message = message->empty() ? IdeText(IdeTable::kDesc, 47) : UpperCase(*message);  // the compile's warning
  } else {
    // The compile's warning shows when the run ends without a message of its own.
    const std::string warning = *message;
    const int warningLine = *line;
    int x = 0, y = 0, width = 0, height = 0;
    PlatformGetWindowPlace(&x, &y, &width, &height);
    runner.Run(compiled, gProcess.sourceFolder, message, line);
    // A program that changed the display's mode took the window's size with it: the
    // environment's picture gets its window back.
    int widthAfter = 0, heightAfter = 0;
    PlatformGetWindowPlace(&x, &y, &widthAfter, &heightAfter);
    if (widthAfter != width || heightAfter != height) {
      if (PlatformIsFullscreen()) PlatformSetFullscreen(false);
      PlatformFitWindowToDesktop(640, 480);
    }
    if (message->empty() && !warning.empty()) {
      *message = warning;
      *line = warningLine;
    }
    *message = UpperCase(*message);
    PlatformAttachPresenterToMainWindow();
    PlatformShowSystemCursor(true);
  }
  PlatformDeleteFile(compiled);
}

int RunEnvironment(const IdeConfig& config, const IdeRunner& runner) {
  SetIdeConfig(config);
  if (!LoadEnvironmentTexts(config)) return 1;
  PlatformShowSystemCursor(true);
  // The 640 x 480 picture at the largest whole scale the desktop holds (2x from 1280 x 960),
  // clicks mapped back through the same scale; the programs run in it are shown the same way.
  PresentSetWindowFit(PresentFit::kWholeFactor);
  PlatformFitWindowToDesktop(640, 480);
  Hooks.ShowCompileProgress = [](int percent) {
    if (gProgressScreen != nullptr) PresentCompileProgress(ShellHost(), *gProgressScreen, percent);
  };
  Hooks.ShowProgressStatus = [](const char* text) { PresentProgressStatus(ShellHost(), text); };
  gProcess.mode = kIdeModeEnd;
  std::string message;
  int line = 0;
  for (;;) {
    const int mode = IdeMain(message, line);
    if (mode == kIdeModeStartFailed || mode == kIdeModeEnd) {
      FreeProgressFrame();
      SurfaceDestroy(gProgressScreen);
      gProgressScreen = nullptr;
      return mode == kIdeModeEnd ? 0 : 1;
    }
    ActOnModeWord(mode, runner, &message, &line);
  }
}
