// TIFF and PSD through FreeImage's plug-ins (libtiff underneath for TIFF): read from memory,
// converted to 32 bits (16-bit grey by its high bytes), alpha dropped, rows turned top-down.
#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "graphics2d/image_local.h"
#include "platform/carried.h"
#include "platform/surface.h"

// An indexed-colour PSD keeps its colours in the colour mode data section (256 reds, 256
// greens, 256 blues), which the library's reader passes over, handing on a grey palette:
// the file's own table replaces it.
static void UsePsdColourTable(FIBITMAP* bitmap, const uint8_t* data, size_t size) {
  constexpr size_t kModeAt = 24, kModeDataAt = 26, kTableAt = 30, kTableSize = 768;
  constexpr unsigned kIndexedMode = 2;
  if (size < kTableAt + kTableSize || (data[kModeAt] << 8 | data[kModeAt + 1]) != kIndexedMode) return;
  const uint32_t modeDataSize = static_cast<uint32_t>(data[kModeDataAt]) << 24 | data[kModeDataAt + 1] << 16 |
                                data[kModeDataAt + 2] << 8 | data[kModeDataAt + 3];
  if (modeDataSize < kTableSize || FreeImage_GetImageType(bitmap) != FIT_BITMAP || FreeImage_GetBPP(bitmap) != 8) return;
  RGBQUAD* palette = FreeImage_GetPalette(bitmap);
  if (palette == nullptr) return;
  const uint8_t* table = data + kTableAt;
  for (int i = 0; i < 256; ++i) {
    palette[i].rgbRed = table[i];
    palette[i].rgbGreen = table[256 + i];
    palette[i].rgbBlue = table[512 + i];
  }
}

// 16-bit grey (heightmaps, scans) keeps the high byte of each sample, as 16-bit PNGs are read.
static Surface* GreySurface(FIBITMAP* grey16, std::string* whyNot) {
  const unsigned width = FreeImage_GetWidth(grey16), height = FreeImage_GetHeight(grey16);
  Surface* surface = MakeLoadSurface(width, height, whyNot);
  if (surface == nullptr) return nullptr;
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(grey16, static_cast<int>(height - 1 - y));  // bottom-up rows
    uint32_t* out = surface->pixels.data() + static_cast<size_t>(y) * width;
    for (unsigned x = 0; x < width; ++x) {
      uint16_t sample;
      std::memcpy(&sample, row + x * 2, 2);
      out[x] = static_cast<uint32_t>(sample >> 8) * 0x010101u;
    }
  }
  return surface;
}

// Any other picture through the library's 32-bit conversion, alpha dropped.
static Surface* ColourSurface(FIBITMAP* loaded, std::string* whyNot) {
  FIBITMAP* converted = FreeImage_ConvertTo32Bits(loaded);
  if (converted == nullptr) return ImageFail(whyNot, "unsupported image colours");
  const unsigned width = FreeImage_GetWidth(converted);
  const unsigned height = FreeImage_GetHeight(converted);
  Surface* surface = MakeLoadSurface(width, height, whyNot);
  if (surface != nullptr) {
    for (unsigned y = 0; y < height; ++y) {
      const BYTE* row = FreeImage_GetScanLine(converted, static_cast<int>(height - 1 - y));  // bottom-up rows
      uint32_t* out = surface->pixels.data() + static_cast<size_t>(y) * width;
      for (unsigned x = 0; x < width; ++x)
        out[x] = (row[x * 4 + FI_RGBA_RED] << 16) | (row[x * 4 + FI_RGBA_GREEN] << 8) | row[x * 4 + FI_RGBA_BLUE];
    }
  }
  FreeImage_Unload(converted);
  return surface;
}

static Surface* LoadWithFreeImage(FREE_IMAGE_FORMAT format, const uint8_t* data, size_t size, std::string* whyNot) {
  const std::string missing = PlatformUseProblem(CarriedUse::kPictures);
  if (!missing.empty()) return ImageFail(whyNot, missing);
  static bool initialised = false;
  if (!initialised) {
    FreeImage_Initialise(FALSE);
    // Damaged files are reported through our own result; the library's chatter is not wanted.
    FreeImage_SetOutputMessage([](FREE_IMAGE_FORMAT, const char*) {});
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    initialised = true;
  }
  if (size > 0xFFFFFFFFu) return ImageFail(whyNot, "image file too large");
  FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size));
  if (memory == nullptr) return ImageFail(whyNot, "out of memory");
  // Read the header alone first: a damaged file claiming a huge size is refused before the
  // library allocates its pixels.
  FIBITMAP* header = FreeImage_LoadFromMemory(format, memory, FIF_LOAD_NOPIXELS);
  if (header != nullptr) {
    const unsigned width = FreeImage_GetWidth(header), height = FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    if (!SidesAllowed(width, height, whyNot)) {
      FreeImage_CloseMemory(memory);
      return nullptr;
    }
    // The library allocates the whole picture before it reads the data, so a file too small
    // for the size it declares is refused first. Deflate packs at most 1032 bytes into one
    // (8256 one-bit pixels), more than PSD's run lengths or TIFF's LZW reach on usual sizes;
    // TIFF's fax codings spend at least a bit on each row, whatever its width.
    const uint64_t pixelsPerByte = format == FIF_TIFF ? std::max<uint64_t>(1032 * 8, uint64_t{8} * width) : 1032 * 8;
    if (!DeclaredSizeFitsData(width, height, size, pixelsPerByte, whyNot) || !LoadSizeAllowed(width, height, whyNot)) {
      FreeImage_CloseMemory(memory);
      return nullptr;
    }
  }
  FreeImage_SeekMemory(memory, 0, SEEK_SET);
  FIBITMAP* loaded = FreeImage_LoadFromMemory(format, memory, 0);
  FreeImage_CloseMemory(memory);
  if (loaded == nullptr) return ImageFail(whyNot, "unreadable image data");
  if (format == FIF_PSD) UsePsdColourTable(loaded, data, size);
  // 16-bit grey goes its own way: the library's 32-bit conversion takes none.
  Surface* surface = FreeImage_GetImageType(loaded) == FIT_UINT16 ? GreySurface(loaded, whyNot) : ColourSurface(loaded, whyNot);
  FreeImage_Unload(loaded);
  return surface;
}

Surface* LoadTiff(const uint8_t* data, size_t size, std::string* whyNot) {
  return LoadWithFreeImage(FIF_TIFF, data, size, whyNot);
}

Surface* LoadPsd(const uint8_t* data, size_t size, std::string* whyNot) {
  return LoadWithFreeImage(FIF_PSD, data, size, whyNot);
}
