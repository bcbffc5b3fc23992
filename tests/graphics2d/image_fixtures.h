// Shared by the image-file tests: owned surfaces, a scratch folder, file bytes in and out, and
// the byte writers the hand-made fixtures are built with.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/surface.h"

using SurfacePtr = std::unique_ptr<Surface, void (*)(Surface*)>;
inline SurfacePtr Own(Surface* s) { return SurfacePtr(s, SurfaceDestroy); }

inline std::filesystem::path TempDir() {
  static std::filesystem::path dir = [] {
    char pattern[] = "/tmp/qv-image-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::filesystem::path(made != nullptr ? made : "/tmp");
  }();
  return dir;
}

inline bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

inline void PutBE16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
inline void PutBE32(std::vector<uint8_t>& v, uint32_t x) {
  PutBE16(v, x >> 16);
  PutBE16(v, x & 0xFFFF);
}
inline void PutLE16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void PutLE32(std::vector<uint8_t>& v, uint32_t x) {
  PutLE16(v, x & 0xFFFF);
  PutLE16(v, x >> 16);
}

// DDS pixel format flags.
constexpr uint32_t kDdsFourCC = 0x4, kDdsRgb = 0x40, kDdsLuminance = 0x20000, kDdsAlphaPixels = 0x1;

// The 128-byte header of a width x height DDS: its pixel format flags, FourCC, bit count and
// red, green, blue and alpha masks.
inline std::vector<uint8_t> DdsHeader(uint32_t width, uint32_t height, uint32_t flags, const char* fourCC,
                                      uint32_t bitCount, std::vector<uint32_t> masks) {
  std::vector<uint8_t> v;
  PutLE32(v, 0x20534444);
  PutLE32(v, 124);
  PutLE32(v, 0x1007);
  PutLE32(v, height);
  PutLE32(v, width);
  for (int i = 0; i < 14; ++i) PutLE32(v, 0);
  PutLE32(v, 32);
  PutLE32(v, flags);
  for (int i = 0; i < 4; ++i) v.push_back(fourCC != nullptr ? static_cast<uint8_t>(fourCC[i]) : 0);
  PutLE32(v, bitCount);
  masks.resize(4, 0);
  for (uint32_t mask : masks) PutLE32(v, mask);
  for (int i = 0; i < 5; ++i) PutLE32(v, 0);
  return v;
}

// One DXT1 block of a 2x2 picture: colour 0 red, colour 1 blue; indices 0, 1 / 1, 0.
inline void AppendDxt1Block(std::vector<uint8_t>& v) {
  PutLE16(v, 0xF800);
  PutLE16(v, 0x001F);
  // row 0: indices 0, 1; row 1: indices 1, 0 (two bits per pixel, four pixels a row)
  v.push_back(0b0100);
  v.push_back(0b0001);
  v.push_back(0);
  v.push_back(0);
}
