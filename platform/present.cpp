// Presenting through SDL: one streaming texture the size the frame is shown at, filled from
// the back buffer (scaled by our own nearest-pixel copy where the fit asks for it) and copied
// into the window's renderer with black around it; headless presenting only counts the frame.
#include "platform/present.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/surface.h"
#include "platform/window.h"

// Presenter state: lives from PresentAttachWindow to PresentDetach; the frame count, the fit
// and the count of place changes for the process.
static struct {
  SDL_Window* window = nullptr;
  bool headless = true;  // an offscreen or dummy driver shows nothing: frames are only counted
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;  // XRGB, the size the frame is shown at
  int textureWidth = 0;
  int textureHeight = 0;
  uint32_t frames = 0;
  PresentFit windowFit = PresentFit::kCentred;
  PresentPlace place{0, 0, 0, 0};  // of the last frame shown in a window
  int shownWidth = 0;              // the size of that frame (0: none yet)
  int shownHeight = 0;
  uint32_t placeChanges = 0;
  // The frame column and row each shown pixel copies, made again when the place changes.
  std::vector<int> sourceColumn;
  std::vector<int> sourceRow;
} gPresent;

static void ReleaseTexture() {
  if (gPresent.texture != nullptr) SDL_DestroyTexture(gPresent.texture);
  gPresent.texture = nullptr;
  gPresent.textureWidth = gPresent.textureHeight = 0;
}

void PresentDetach() {
  ReleaseTexture();
  if (gPresent.renderer != nullptr) SDL_DestroyRenderer(gPresent.renderer);
  gPresent.renderer = nullptr;
  gPresent.window = nullptr;
  gPresent.shownWidth = gPresent.shownHeight = 0;
  gPresent.place = PresentPlace{0, 0, 0, 0};
}

void PresentAttachWindow(SDL_Window* window) {
  if (window == gPresent.window) return;
  PresentDetach();
  gPresent.window = window;
  gPresent.headless = window == nullptr || PlatformIsHeadless();
}

void PresentSetWindowFit(PresentFit fit) { gPresent.windowFit = fit; }

uint32_t PresentedFrameCount() { return gPresent.frames; }

void PresentFrameOrigin(int* left, int* top) {
  *left = gPresent.place.left;
  *top = gPresent.place.top;
}

PresentPlace PresentLastPlace() { return gPresent.place; }

uint32_t PresentPlaceChanges() { return gPresent.placeChanges; }

PresentPlace PresentPlaceFrame(PresentFit fit, int outputWidth, int outputHeight, int width, int height) {
  int shownWidth = width, shownHeight = height;
  if (fit != PresentFit::kCentred && width > 0 && height > 0 && outputWidth > 0 && outputHeight > 0) {
    const int64_t across = static_cast<int64_t>(outputWidth) * height, down = static_cast<int64_t>(outputHeight) * width;
    if (fit == PresentFit::kFill) {
      // The side that runs out first decides; the other is the frame's aspect, rounded.
      if (across <= down) {
        shownWidth = outputWidth;
        shownHeight = static_cast<int>((static_cast<int64_t>(outputWidth) * height + width / 2) / width);
      } else {
        shownHeight = outputHeight;
        shownWidth = static_cast<int>((static_cast<int64_t>(outputHeight) * width + height / 2) / height);
      }
    } else {
      const int factor = std::max(1, std::min(outputWidth / width, outputHeight / height));
      shownWidth = width * factor;
      shownHeight = height * factor;
    }
  }
  return PresentPlace{(outputWidth - shownWidth) / 2, (outputHeight - shownHeight) / 2, shownWidth, shownHeight};
}

// The frame pixel under a shown pixel on one axis: the one whose scaled copy covers the
// shown pixel's centre, rounded down also left of the frame (the pixel before it reads -1).
static int ShownToFrame(int64_t shown, int start, int placed, int size) {
  const int64_t twice = (2 * (shown - start) + 1) * size, across = 2 * static_cast<int64_t>(placed);
  return static_cast<int>(twice >= 0 ? twice / across : -((-twice + across - 1) / across));
}

void PresentOutputToFrame(const PresentPlace& place, int width, int height, int outputX, int outputY, int* frameX,
                          int* frameY) {
  *frameX = place.width > 0 ? ShownToFrame(outputX, place.left, place.width, width) : outputX - place.left;
  *frameY = place.height > 0 ? ShownToFrame(outputY, place.top, place.height, height) : outputY - place.top;
}

bool PresentWindowToFrame(int windowX, int windowY, int* frameX, int* frameY) {
  *frameX = windowX;
  *frameY = windowY;
  if (gPresent.window == nullptr || gPresent.headless || gPresent.shownWidth <= 0) return false;
  int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
  SDL_GetWindowSize(gPresent.window, &windowWidth, &windowHeight);
  if (gPresent.renderer == nullptr || SDL_GetRendererOutputSize(gPresent.renderer, &outputWidth, &outputHeight) != 0)
    outputWidth = windowWidth, outputHeight = windowHeight;
  if (windowWidth <= 0 || windowHeight <= 0) return false;
  // Mouse positions come in window points; the renderer draws in pixels (more of them on a
  // display that scales windows up).
  const int64_t pixelX = static_cast<int64_t>(windowX) * outputWidth / windowWidth;
  const int64_t pixelY = static_cast<int64_t>(windowY) * outputHeight / windowHeight;
  if (gPresent.place.width <= 0 || gPresent.place.height <= 0) return false;
  PresentOutputToFrame(gPresent.place, gPresent.shownWidth, gPresent.shownHeight, static_cast<int>(pixelX),
                       static_cast<int>(pixelY), frameX, frameY);
  return true;
}

// Makes the renderer once; false when SDL cannot.
static bool PrepareRenderer() {
  if (gPresent.renderer != nullptr) return true;
  // The software renderer: presenting is one copy of a finished frame, and it keeps the
  // window's OpenGL context to the 3D device alone. Its window surface is the display's own
  // framebuffer: an accelerated one would make the window again with OpenGL, and the new X
  // window takes the old one's windowed place while SDL keeps the full-screen size, so a
  // full-screen frame showed shifted and cut off.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  gPresent.renderer = SDL_CreateRenderer(gPresent.window, -1, SDL_RENDERER_SOFTWARE);
  if (gPresent.renderer == nullptr) gPresent.renderer = SDL_CreateRenderer(gPresent.window, -1, 0);
  return gPresent.renderer != nullptr;
}

// A texture of the shown size; false when SDL cannot make one.
static bool PrepareTexture(int width, int height) {
  if (gPresent.texture != nullptr && gPresent.textureWidth == width && gPresent.textureHeight == height) return true;
  ReleaseTexture();
  // XRGB whatever the display's depth: the window's own format, so SDL copies it as it is.
  gPresent.texture = SDL_CreateTexture(gPresent.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (gPresent.texture == nullptr) return false;
  gPresent.textureWidth = width;
  gPresent.textureHeight = height;
  return true;
}

// One shown row from one frame row: pixel for pixel, or through the column table when scaled.
static void FillShownRow(uint32_t* out, const uint32_t* in, int shownWidth, bool scaled, bool depth16) {
  if (!scaled && !depth16) {
    std::memcpy(out, in, static_cast<size_t>(shownWidth) * 4);
    return;
  }
  const int* column = gPresent.sourceColumn.data();
  for (int x = 0; x < shownWidth; ++x) {
    const uint32_t p = in[scaled ? column[x] : x];
    out[x] = depth16 ? ColourAt16Bits(p) : p;  // as point() reads it back
  }
}

// Which frame pixel each shown pixel copies, when the place or the frame's size changed.
static void MakeSourceTables(const PresentPlace& place, int width, int height) {
  gPresent.sourceColumn.resize(static_cast<size_t>(place.width));
  gPresent.sourceRow.resize(static_cast<size_t>(place.height));
  for (int x = 0; x < place.width; ++x) gPresent.sourceColumn[x] = ShownToFrame(x, 0, place.width, width);
  for (int y = 0; y < place.height; ++y) gPresent.sourceRow[y] = ShownToFrame(y, 0, place.height, height);
}

bool PresentSurface(const Surface& backBuffer, int depth) {
  if (gPresent.window == nullptr || gPresent.headless) {
    ++gPresent.frames;
    return true;
  }
  if (!PrepareRenderer()) return false;
  int outputWidth = 0;
  int outputHeight = 0;
  SDL_GetRendererOutputSize(gPresent.renderer, &outputWidth, &outputHeight);
  // Full screen fills the screen, but for a window that asked for whole factors (the
  // environment covering a screen too small for its window's frame): its picture stays sharp.
  const PresentFit fit =
      PlatformIsFullscreen() && gPresent.windowFit != PresentFit::kWholeFactor ? PresentFit::kFill : gPresent.windowFit;
  const PresentPlace place = PresentPlaceFrame(fit, outputWidth, outputHeight, backBuffer.width, backBuffer.height);
  const bool moved = std::memcmp(&place, &gPresent.place, sizeof place) != 0 || gPresent.shownWidth != backBuffer.width ||
                     gPresent.shownHeight != backBuffer.height;
  const bool scaled = place.width != backBuffer.width || place.height != backBuffer.height;
  if (place.width <= 0 || place.height <= 0 || !PrepareTexture(place.width, place.height)) return false;
  if (moved && scaled) MakeSourceTables(place, backBuffer.width, backBuffer.height);
  void* locked = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(gPresent.texture, nullptr, &locked, &pitch) != 0) return false;
  const bool depth16 = depth == 16;
  auto* shown = static_cast<uint8_t*>(locked);
  for (int y = 0; y < place.height; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(shown + static_cast<size_t>(y) * pitch);
    // A scaled row that copies the same frame row as the one above is the one above.
    if (scaled && y > 0 && gPresent.sourceRow[y] == gPresent.sourceRow[y - 1]) {
      std::memcpy(out, shown + static_cast<size_t>(y - 1) * pitch, static_cast<size_t>(place.width) * 4);
      continue;
    }
    const int row = scaled ? gPresent.sourceRow[y] : y;
    FillShownRow(out, backBuffer.pixels.data() + static_cast<size_t>(row) * backBuffer.width, place.width, scaled, depth16);
  }
  SDL_UnlockTexture(gPresent.texture);
  gPresent.place = place;
  gPresent.shownWidth = backBuffer.width;
  gPresent.shownHeight = backBuffer.height;
  if (moved) ++gPresent.placeChanges;
  const SDL_Rect dest{place.left, place.top, place.width, place.height};
  SDL_SetRenderDrawColor(gPresent.renderer, 0, 0, 0, 255);
  SDL_RenderClear(gPresent.renderer);
  SDL_RenderCopy(gPresent.renderer, gPresent.texture, nullptr, &dest);
  SDL_RenderPresent(gPresent.renderer);
  ++gPresent.frames;
  return true;
}
