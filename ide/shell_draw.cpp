// The shell's frame: the editor's frame, the open requester and the help page over it,
// presented when something changed (and when a requester's caret blinks or its preview turns).
#include "ide/help/help.h"
#include "ide/shell_local.h"

bool DrawShellFrame() {
  ShellState& s = *gShell;
  const uint32_t now = ShellHost().Milliseconds();
  // A requester's frames are counted by the clock, 20 a second: an open question that changes
  // nothing is not drawn again, a caret only when it blinks.
  const int requesterFrame = static_cast<int>(now / 50);
  const bool blinking = s.requester.IsOpen() &&
                        (s.requester.Animates() ? requesterFrame != s.requesterFrameShown
                                                : s.requester.ShowsCaret() && requesterFrame / 10 != s.requesterFrameShown / 10);
  // The editor's text bar blinks (on for 500 ms, off for 500 ms) counted from the last key,
  // so it always shows while the user types; a menu, requester or help page hides it.
  s.view.menuMode = s.menuMode || s.view.openMenu != 0 || s.requester.IsOpen() || s.helpActive;
  s.view.clock = now - s.caretSince;
  const bool caretPhaseChanged = !s.view.menuMode && (s.view.clock / 500) % 2 != s.caretPhaseShown;
  if ((!s.screenMarked && !blinking && !caretPhaseChanged) || s.screen == nullptr) return false;
  s.caretPhaseShown = (s.view.clock / 500) % 2;
  s.screenMarked = false;
  s.requesterFrameShown = requesterFrame;
  Surface& target = *s.screen;
  s.view.hasRequester = s.requester.IsOpen();
  s.view.canGoBack = TheHelpViewer().CanHelpBack();
  s.view.canGoForward = TheHelpViewer().CanHelpForward();
  DrawEditorFrame(*s.editor, s.view, target);
  if (s.helpActive) DrawHelpScreen(target);
  if (s.requester.IsOpen()) s.requester.Draw(target, requesterFrame);
  ShellHost().Present(target);
  return true;
}
