// The image-file layer: loads an image file into a new CPU surface (the format told by its
// first bytes) and saves a surface by the file name's last three letters. Used by the bitmap
// and image commands and by tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Surface;

// Loads a BMP (also .dib, .rle), PNG, JPEG, DDS, TIFF, PSD, PCX or TGA file, the format told
// by its first bytes, by the name's extension where they do not tell; null (with the reason,
// which does not repeat the path, in whyNot) when the file is missing, unreadable, malformed
// or larger than 16384 pixels on a side (kMaxImageSide).
Surface* LoadImageFile(const char* path, std::string* whyNot);
// The same from bytes in memory; name is the file's name or its extension (any case), which
// counts only where the bytes do not tell the format. Fuzzed.
Surface* LoadImageFromMemory(const uint8_t* data, size_t size, const char* name, std::string* whyNot);
// Saves as jpg, bmp, tga, dds or png by the name's last three letters; false with a reason
// for any other extension (pcx and psd are read-only here), or when writing fails.
bool SaveImageFile(const char* path, const Surface& surface, std::string* whyNot);
// The bytes SaveImageFile would write, for a caller that writes several files together.
bool EncodeImageFile(const char* path, const Surface& surface, std::vector<uint8_t>* bytes, std::string* whyNot);
// The reason a load fails with when its picture would take the live images and bitmaps past
// their memory limit (the image commands raise error 511 for it).
extern const char kImageMemoryFullReason[];
// JPEG quality used by SaveImageFile (1..100).
constexpr int kJpegSaveQuality = 90;
