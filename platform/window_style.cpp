// The window commands' side of the main window: its place, frame, title and showing.
#include <algorithm>

#include "platform/window.h"
#include "platform/window_local.h"

void PlatformSetWindowPosition(int x, int y) {
  if (SDL_Window* window = PlatformMainSdlWindow()) SDL_SetWindowPosition(window, x, y);
}

void PlatformGetWindowPlace(int* x, int* y, int* width, int* height) {
  *x = *y = *width = *height = 0;
  if (SDL_Window* window = PlatformMainSdlWindow()) {
    SDL_GetWindowPosition(window, x, y);
    SDL_GetWindowSize(window, width, height);
  }
}

void PlatformSetWindowBordered(bool bordered) {
  if (SDL_Window* window = PlatformMainSdlWindow()) SDL_SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
}

bool PlatformWindowBordered() {
  SDL_Window* window = PlatformMainSdlWindow();
  return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) == 0;
}

void PlatformShowWindow(PlatformShow how) {
  SDL_Window* window = PlatformMainSdlWindow();
  if (window == nullptr) return;
  switch (how) {
    case PlatformShow::kHide: SDL_HideWindow(window); break;
    case PlatformShow::kShow: SDL_ShowWindow(window); break;
    case PlatformShow::kMinimise: SDL_MinimizeWindow(window); break;
    case PlatformShow::kMaximise:
      // A window manager maximises only a window it may resize (a fixed-size window carries
      // equal smallest and largest sizes); the frame is centred in the larger window.
      SDL_SetWindowResizable(window, SDL_TRUE);
      SDL_MaximizeWindow(window);
      break;
    case PlatformShow::kRestore:
      SDL_ShowWindow(window);
      SDL_RestoreWindow(window);
      break;
  }
}

bool PlatformWindowShown() {
  SDL_Window* window = PlatformMainSdlWindow();
  return window != nullptr && (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

const char* PlatformWindowTitle() {
  SDL_Window* window = PlatformMainSdlWindow();
  return window != nullptr ? SDL_GetWindowTitle(window) : "";
}

void PlatformFitWindowToDesktop(int frameWidth, int frameHeight) {
  SDL_Window* window = PlatformMainSdlWindow();
  if (window == nullptr || PlatformIsHeadless() || frameWidth <= 0 || frameHeight <= 0) return;
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
  SDL_Rect free{0, 0, frameWidth, frameHeight};
  if (SDL_GetDisplayUsableBounds(display, &free) != 0 && SDL_GetDisplayBounds(display, &free) != 0) return;
  const int factor = std::max(1, std::min(free.w / frameWidth, free.h / frameHeight));
  const int width = frameWidth * factor, height = frameHeight * factor;
  // The window manager's frame around the window. It says how large a little after the window
  // shows, and the window is fitted before: until then a usual frame is reckoned with, so the
  // choice is made once and the window never moves after it.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0 || top + left + bottom + right == 0)
    top = 40, left = right = bottom = 8;
  if (width + left + right > free.w || height + top + bottom > free.h) {
    // A frame would push the picture's edge (the status line) off the screen: the window
    // covers the screen without one, the picture at its whole scale in the middle.
    PlatformSetFullscreen(true);
    return;
  }
  if (PlatformIsFullscreen()) PlatformSetFullscreen(false);
  SDL_SetWindowMinimumSize(window, frameWidth, frameHeight);
  SDL_SetWindowResizable(window, SDL_TRUE);
  SDL_SetWindowSize(window, width, height);
  SDL_SetWindowPosition(window, free.x + (free.w - width) / 2, free.y + (free.h - height) / 2);
}
