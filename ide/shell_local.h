// What the shell's files share: the state of the environment between start-up and shut-down,
// what lives across entries, and the steps the menus, requesters and drawing call.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ide/ide.h"
#include "ide/ide_local.h"

// Lives from IdeStartup to IdeShutdown; kept between entries while the mode word is 5.
struct ShellState {
  std::unique_ptr<SourceEditor> editor;
  Surface* screen = nullptr;  // the frame presented each pass
  IdeView view;               // menus, hover, title: what the frame shows around the text
  Requester requester;
  IdeSession session;
  int leaveItem = 10;         // the leave item of menu 1 (after the recent files)
  std::vector<RecentFile> recentShown;  // the recent files menu 1 shows, in its order
  bool buttonDown = false;
  bool menuMode = false;      // a menu or the help page has the input
  bool leaving = false;       // the loop ends after this pass
  bool introPending = false;
  bool screenMarked = true;   // the frame must be drawn again
  int requesterFrameShown = -1;  // the requester's frame (the clock's 50 ms count) last drawn
  uint32_t caretSince = 0;    // the last key or click in the text: the text bar's blink restarts
  uint32_t caretPhaseShown = 0;  // 0: the last frame showed the text bar, 1: it hid it
  bool helpActive = false;
  int browserPid = 0;         // the media browser while it runs
  std::string browserReturnFolder;
  uint64_t workFilesEdits = 0;      // the editor's edit count the work files hold
  std::string workFilesNote;        // what their note says (names, unsaved flags, stamps)
  uint32_t workFilesCheckedAt = 0;  // when KeepWorkFilesCurrent last looked
  std::string titleSeen;            // the status line's text when the loop last looked
  uint64_t titleEdits = 0;          // the editor's edit count when that text came
};
extern ShellState* gShell;

// Lives for the process: what one entry hands to the next and to the driver.
struct ShellProcess {
  IdeConfig config;
  const IdeHost* host = nullptr;  // null: the desktop's
  int mode = kIdeModeEnd;
  std::string title;
  int goToLine = 0;
  bool messageShown = false;     // the title holds a compile or run message
  SourceBuffer views[2];         // names, flags and view of both buffers (no lines)
  int currentBuffer = 1;
  bool haveViews = false;
  int workCurrent = 1;           // the buffer workfile.tmp holds
  bool introRead = false;        // INTRO was read at the first start
  std::string requesterFolder;   // where the file requesters open
  std::string sourceText;        // the current buffer as the last entry left it
  std::string sourceFolder;
  bool startSourceTaken = false;  // the source named at start was loaded (once a process)
  bool keptWorkLooked = false;    // the kept work of sessions that did not end was looked for
  std::string keptWorkFolder;     // the one offered back, while the question is open
  std::string workFolder;         // this session's work files (and the lock that says it lives)
  int workLock = -1;              // held while the session lives
};
extern ShellProcess gProcess;

void SetIdeHost(const IdeHost* host);
const IdeHost& ShellHost();
// Forgets what entries handed on (views, work-file order, title); tests start each case so.
void ResetShellProcess();
SourceEditor& ShellEditor();
// Ends the loop after this pass with the mode word. Leaving for something the environment comes
// back from writes the work files first; when they cannot be written it stays (false), the
// text intact and the status line saying why.
bool ShellLeaveWith(int mode);
void SetShellTitle(const std::string& title);
// Copies the environment's frame for the progress panel to show over (builds and runs).
void KeepProgressScreen();

// Menus, toolbar and the window's events (shell_menus.cpp).
void BuildMenus();
void RebuildRecentItems();
void BuildTitle();
void RunMenuItem(int menu, int item);
// True while either buffer has changes not saved.
bool AnyBufferUnsaved();
// Leaving (File > Leave, its toolbar button, closing the window): asks about each buffer with
// unsaved changes in turn, showing it, then whether to leave; fresh starts the asking over,
// after a buffer was saved or let go it goes on.
void AskBeforeLeaving(bool fresh);
void ShellHandleEvent(const IdeEvent& event);

// Requesters, builds, tools and help (shell_actions.cpp).
std::string ProjectsFolder();
void OpenShellRequester(int kind, int purpose);
void CarryOutCode(int code);  // a requester's result code, then what it left for the shell
bool BuildForSession(const std::string& exePath, int flavour, const std::string& sourceFolder, std::string* whyNot);
void ShowHelpPage(const std::string& name);
void CloseHelpViewer();
void ShowContextHelpPage();  // F1: the page of the word at the cursor
void AskToLoadSourceFromHelp(const std::string& path);  // a help link to a ".qva" file
void LoadSourceFromHelp(const std::string& path);
void HelpHoverStatus();  // each idle pass in help mode: the status line and cursor over links
void HelpModeEvent(const IdeEvent& event, bool (*toolbarClick)(int x, int y));
void WatchPrograms();
void LaunchTool(int tool);
void StartMediaBrowser();
bool SaveInPlace();

// The work files (shell_workfiles.cpp): both buffers' text in the temporary folder, written
// each time the environment is left (for a run, a build or the end) and every few seconds while
// there are unsaved changes, and read at each entry; the work of a session that did not end is
// offered back at the first start.
constexpr uint32_t kWorkFilesInterval = 3000;  // ms between the work files' updates while typing
void KeepWorkFilesCurrent(uint32_t now);
bool SaveWorkFiles(std::string* whyNot);
void LoadWorkFiles();
void OfferKeptWork();                 // once a process, after the first start
void TakeKeptWork(bool loadBack);     // the answer to that offer
// The folder the work files are written to: this session's own in the state folder, made
// (and locked) on first need; the temporary folder when there is no state folder.
const std::string& WorkFolder();
// The session ends for good: its work files go, unless a buffer still has unsaved changes
// (a stop signal ended it), which the next start then offers back.
void EndWorkFiles();

// The frame (shell_draw.cpp): false when nothing needed drawing.
bool DrawShellFrame();
