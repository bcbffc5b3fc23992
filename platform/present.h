// Presenting: copies the back buffer into an SDL streaming texture on the main window, placed
// by a fit (at its own size, at a whole-number scale, or filling the window with its aspect
// kept) with black bands around it; with no window (headless) it only counts frames.
#pragma once
#include <cstdint>

struct Surface;
struct SDL_Window;

// How a frame sits in the window. kCentred: at its own size in the middle (cut where the
// window is smaller). kWholeFactor: scaled up by the largest whole number that fits, in the
// middle (never below its own size). kFill: scaled to fill the window with its aspect kept,
// bands only on the two sides left over. Scaled pixels are copied, never blended (nearest).
enum class PresentFit { kCentred, kWholeFactor, kFill };

// A frame's place in the window's pixels: its top-left corner and the size it is shown at.
struct PresentPlace {
  int left, top, width, height;
};

// Binds the presenter to the main window (null detaches: headless). Called when the display opens.
void PresentAttachWindow(SDL_Window* window);
// Releases the renderer and texture; called at shut-down and before the window goes away.
void PresentDetach();
// The fit of a window that is not full screen: kCentred until someone asks for another (the
// environment for its picture in a larger window); it holds until set again. Full screen
// fills the screen (kFill), but keeps kWholeFactor where that was asked for.
void PresentSetWindowFit(PresentFit fit);
// Shows the back buffer; depth 16 shows it as a 16-bit display would (5, 6 and 5 bits).
// Returns false only when a window exists and SDL refused the frame.
bool PresentSurface(const Surface& backBuffer, int depth);
// Frames shown (or counted headless) since the process started.
uint32_t PresentedFrameCount();
// Where the last frame landed in the window: left and top of the frame (in window pixels).
void PresentFrameOrigin(int* left, int* top);
// The last frame's whole place in the window; all zero before a frame was shown in one.
PresentPlace PresentLastPlace();
// Counts each change of where frames land in the window (the first frame shown, a new size
// of window or frame, another fit): the pointer's place on the frame is read again then.
uint32_t PresentPlaceChanges();
// A point of the window (a mouse position) as a point of the frame shown in it: the frame's
// place in the window and its scale taken off, so the frame's top-left pixel is 0, 0; points
// outside the frame read below 0 or past its size. Without a frame shown in a window
// (headless, or none presented yet) the point stays as it is and the answer is false.
bool PresentWindowToFrame(int windowX, int windowY, int* frameX, int* frameY);

// The placing itself, for tests and for whoever draws a frame the same way: where a frame of
// width x height goes in an output of that many pixels under the fit.
PresentPlace PresentPlaceFrame(PresentFit fit, int outputWidth, int outputHeight, int width, int height);
// The frame pixel shown at an output pixel, for a frame of width x height at that place: the
// pixel whose scaled copy covers the output pixel's centre (as the nearest scaling picks it).
void PresentOutputToFrame(const PresentPlace& place, int width, int height, int outputX, int outputY, int* frameX,
                          int* frameY);
