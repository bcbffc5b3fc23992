// Shared by the image-format files: the size checks every loader makes, and each format's load
// and save entry points listed in the format table of image_files.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_cursor.h"

struct Surface;

// Largest side a loaded image may have (as the largest surface); a bigger picture is refused
// with a reason that says the limit.
constexpr uint32_t kMaxImageSide = 16384;

// Records the reason and returns null, as every loader's failure path does.
Surface* ImageFail(std::string* whyNot, const std::string& reason);
// Whether a picture of width x height may be loaded: not empty, and no side past kMaxImageSide.
// False with the reason (which names the limit) when not.
bool SidesAllowed(uint32_t width, uint32_t height, std::string* whyNot);
// Makes the surface a loader fills, checking the sizes first; null with a reason when bad.
Surface* MakeLoadSurface(uint32_t width, uint32_t height, std::string* whyNot);
// The checks of MakeLoadSurface without the surface: loaders whose library allocates its own
// picture first call it before decoding. False with the reason when bad.
bool LoadSizeAllowed(uint32_t width, uint32_t height, std::string* whyNot);
// Whether `bytes` of compressed data can hold width x height pixels when one byte of it
// decodes to at most `pixelsPerByte` of them. A damaged header declaring a huge picture in a
// small file is refused with the reason before anything of that size is allocated.
bool DeclaredSizeFitsData(uint32_t width, uint32_t height, size_t bytes, uint64_t pixelsPerByte, std::string* whyNot);

// Per-format entry points (one file each).
Surface* LoadBmp(const uint8_t* data, size_t size, std::string* whyNot);
bool SaveBmp(const Surface& surface, std::vector<uint8_t>& out);
Surface* LoadTga(const uint8_t* data, size_t size, std::string* whyNot);
bool SaveTga(const Surface& surface, std::vector<uint8_t>& out);
Surface* LoadDds(const uint8_t* data, size_t size, std::string* whyNot);
bool SaveDds(const Surface& surface, std::vector<uint8_t>& out);
Surface* LoadPcx(const uint8_t* data, size_t size, std::string* whyNot);
Surface* LoadPng(const uint8_t* data, size_t size, std::string* whyNot);
bool SavePng(const Surface& surface, std::vector<uint8_t>& out);
Surface* LoadJpeg(const uint8_t* data, size_t size, std::string* whyNot);
bool SaveJpeg(const Surface& surface, int quality, std::vector<uint8_t>& out);
// TIFF and PSD through FreeImage's plug-ins.
Surface* LoadTiff(const uint8_t* data, size_t size, std::string* whyNot);
Surface* LoadPsd(const uint8_t* data, size_t size, std::string* whyNot);
