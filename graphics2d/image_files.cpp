// The image-file layer's front: picks the format by the file's first bytes (its name where they
// do not tell), reads the whole file into memory for the loaders, and saves by the name.
#include "graphics2d/image_files.h"

#include <cstring>
#include <strings.h>

#include "graphics2d/image_local.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/surface.h"

// Largest image file read into memory; bigger files are refused rather than exhausting memory.
static constexpr size_t kMaxImageFileBytes = 256u * 1024 * 1024;

// Signatures at the start of a file (and TGA's at its end), one test per format.
static bool StartsWith(const uint8_t* data, size_t size, const char* bytes, size_t length) {
  return size >= length && std::memcmp(data, bytes, length) == 0;
}
static bool IsBmp(const uint8_t* d, size_t n) { return StartsWith(d, n, "BM", 2); }
static bool IsPng(const uint8_t* d, size_t n) { return StartsWith(d, n, "\x89PNG\r\n\x1a\n", 8); }
static bool IsJpeg(const uint8_t* d, size_t n) { return StartsWith(d, n, "\xFF\xD8\xFF", 3); }
static bool IsDds(const uint8_t* d, size_t n) { return StartsWith(d, n, "DDS ", 4); }
static bool IsTiff(const uint8_t* d, size_t n) { return StartsWith(d, n, "II*\0", 4) || StartsWith(d, n, "MM\0*", 4); }
static bool IsPsd(const uint8_t* d, size_t n) { return StartsWith(d, n, "8BPS", 4); }
// The manufacturer byte, a version ZSoft used, run-length encoding and a depth it wrote.
static bool IsPcx(const uint8_t* d, size_t n) {
  return n >= 4 && d[0] == 0x0A && (d[1] == 0 || (d[1] >= 2 && d[1] <= 5)) && d[2] == 1 &&
         (d[3] == 1 || d[3] == 2 || d[3] == 4 || d[3] == 8);
}
// A TGA file has no signature at its start; version 2 files end in a footer that names it.
static bool IsTga(const uint8_t* d, size_t n) {
  return n >= 18 + 26 && std::memcmp(d + n - 18, "TRUEVISION-XFILE.\0", 18) == 0;
}

static bool SaveJpegAtQuality(const Surface& surface, std::vector<uint8_t>& out) {
  return SaveJpeg(surface, kJpegSaveQuality, out);
}

// The formats, each with the test of its first bytes and the names it goes by: a file is read
// by the first format whose test holds, and by its name only where no test does (a TGA
// without its footer, or a file too damaged to show its kind, which then gets the reasons of
// the decoder its name calls for). Saving goes by the name alone.
static const struct ImageFormat {
  const char* kind;       // as messages name it
  bool (*test)(const uint8_t*, size_t);
  Surface* (*load)(const uint8_t*, size_t, std::string*);
  bool (*save)(const Surface&, std::vector<uint8_t>&);  // null: read only
  const char* loadNames;  // the extensions (three letters) that call for it
  const char* saveNames;  // those a save writes it under
} kImageFormats[] = {
    {"BMP", IsBmp, LoadBmp, SaveBmp, "bmp dib rle", "bmp dib"},
    {"PNG", IsPng, LoadPng, SavePng, "png", "png"},
    {"JPEG", IsJpeg, LoadJpeg, SaveJpegAtQuality, "jpg", "jpg"},
    {"DDS", IsDds, LoadDds, SaveDds, "dds", "dds"},
    {"TIFF", IsTiff, LoadTiff, nullptr, "tif", ""},
    {"PSD", IsPsd, LoadPsd, nullptr, "psd", ""},
    {"PCX", IsPcx, LoadPcx, nullptr, "pcx", ""},
    {"TGA", IsTga, LoadTga, SaveTga, "tga", "tga"},
};

Surface* ImageFail(std::string* whyNot, const std::string& reason) {
  if (whyNot != nullptr) *whyNot = reason;
  return nullptr;
}

const char kImageMemoryFullReason[] = "images and bitmaps would pass their memory limit";

bool SidesAllowed(uint32_t width, uint32_t height, std::string* whyNot) {
  if (width != 0 && height != 0 && width <= kMaxImageSide && height <= kMaxImageSide) return true;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width == 0 || height == 0)
    ImageFail(whyNot, "bad image size: " + size);
  else
    ImageFail(whyNot, "the picture is " + size + " pixels, larger than the " + std::to_string(kMaxImageSide) +
                          " pixels a side a picture may have");
  return false;
}

bool LoadSizeAllowed(uint32_t width, uint32_t height, std::string* whyNot) {
  if (!SidesAllowed(width, height, whyNot)) return false;
  if (!SurfaceFitsMemoryLimit(static_cast<int>(width), static_cast<int>(height))) {
    ImageFail(whyNot, kImageMemoryFullReason);
    return false;
  }
  return true;
}

bool DeclaredSizeFitsData(uint32_t width, uint32_t height, size_t bytes, uint64_t pixelsPerByte, std::string* whyNot) {
  if (uint64_t{width} * height <= uint64_t{bytes} * pixelsPerByte) return true;
  ImageFail(whyNot, "image size " + std::to_string(width) + "x" + std::to_string(height) + " is more than " +
                        std::to_string(bytes) + " bytes of data can hold");
  return false;
}

Surface* MakeLoadSurface(uint32_t width, uint32_t height, std::string* whyNot) {
  if (!LoadSizeAllowed(width, height, whyNot)) return nullptr;
  Surface* surface = SurfaceCreate(static_cast<int>(width), static_cast<int>(height));
  if (surface == nullptr) return ImageFail(whyNot, "out of memory for the image");
  return surface;
}

// The last three letters of a name, lower-cased ("" when shorter); a name ending in ".tiff" or
// ".jpeg" (or the bare "tiff" or "jpeg") counts as "tif" or "jpg", the four-letter spellings
// many writers use.
static std::string ExtensionOf(const char* name) {
  const size_t length = std::strlen(name);
  if (length >= 4 && (length == 4 || name[length - 5] == '.')) {
    if (strcasecmp(name + length - 4, "tiff") == 0) return "tif";
    if (strcasecmp(name + length - 4, "jpeg") == 0) return "jpg";
  }
  if (length < 3) return "";
  std::string extension(name + length - 3);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension;
}

// Whether a space-separated list of three-letter names holds the extension.
static bool NamesHold(const char* names, const std::string& extension) {
  if (extension.size() != 3) return false;
  for (const char* at = std::strstr(names, extension.c_str()); at != nullptr; at = std::strstr(at + 1, extension.c_str()))
    if ((at == names || at[-1] == ' ') && (at[3] == ' ' || at[3] == 0)) return true;
  return false;
}

static const ImageFormat* FormatCalledFor(const std::string& extension, bool saving) {
  for (const ImageFormat& format : kImageFormats)
    if (NamesHold(saving ? format.saveNames : format.loadNames, extension)) return &format;
  return nullptr;
}

static std::string KindsRead() {
  std::string kinds;
  for (const ImageFormat& format : kImageFormats) kinds += (kinds.empty() ? "" : ", ") + std::string(format.kind);
  return kinds;
}

Surface* LoadImageFromMemory(const uint8_t* data, size_t size, const char* name, std::string* whyNot) {
  if (data == nullptr || size == 0) return ImageFail(whyNot, "empty file");
  for (const ImageFormat& format : kImageFormats)
    if (format.test(data, size)) return format.load(data, size, whyNot);
  if (const ImageFormat* format = FormatCalledFor(ExtensionOf(name), false)) return format->load(data, size, whyNot);
  return ImageFail(whyNot, "not a picture of a kind read here (" + KindsRead() + ")");
}

Surface* LoadImageFile(const char* path, std::string* whyNot) {
  std::string bytes;
  WholeFileProblem problem;
  if (!PlatformReadWholeFile(path, kMaxImageFileBytes, &bytes, &problem)) {
    switch (problem) {
      case WholeFileProblem::kCannotOpen: return ImageFail(whyNot, "cannot open the file: " + PlatformLastError());
      case WholeFileProblem::kNotRegular: return ImageFail(whyNot, "cannot open the file: not a regular file");
      case WholeFileProblem::kTooLarge: return ImageFail(whyNot, "the file is larger than the 256 MiB a picture file may have");
      case WholeFileProblem::kShortRead:
      case WholeFileProblem::kReadError: return ImageFail(whyNot, "the file cannot be read whole");
      default: return ImageFail(whyNot, "the file cannot be read");
    }
  }
  return LoadImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path, whyNot);
}

bool EncodeImageFile(const char* path, const Surface& surface, std::vector<uint8_t>* bytes, std::string* whyNot) {
  const std::string extension = ExtensionOf(path);
  const ImageFormat* format = FormatCalledFor(extension, true);
  if (format == nullptr || format->save == nullptr) {
    if (whyNot != nullptr) *whyNot = "cannot save images of type '" + extension + "'";
    return false;
  }
  if (!format->save(surface, *bytes)) {
    if (whyNot != nullptr) *whyNot = "could not encode " + extension;
    return false;
  }
  return true;
}

bool SaveImageFile(const char* path, const Surface& surface, std::string* whyNot) {
  std::vector<uint8_t> bytes;
  if (!EncodeImageFile(path, surface, &bytes, whyNot)) return false;
  // Written beside the target, then renamed over it: a failed save leaves the old file whole.
  std::string why;
  if (!PlatformReplaceFile(path, bytes.data(), bytes.size(), false, &why)) {
    if (whyNot != nullptr) *whyNot = std::string("cannot write ") + path + ": " + why;
    return false;
  }
  return true;
}
