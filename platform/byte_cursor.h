// The bounded reader every loader of outside bytes reads through: little- and big-endian values
// from bytes in memory (or fetched from a file piece by piece), never past their end.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

// Header-only and standard library only, so the stand-alone libraries (sound/, models/collision/)
// and the build tools can use it too.
//
// Reads front to back from `pos`. The bytes past the end read as zeros: a read that runs past
// the end gives the bytes that are there followed by zeros, leaves the cursor at the end and sets
// the sticky error flag, which loaders check after each group of reads (libxmp's hio_error). A
// Seek or Skip past the end does the same. The flag stays set until a loader clears it; reads
// after a Seek back inside see the bytes again.
struct ByteCursor {
  // Copies n bytes at an offset of the source into out; false where it cannot (a read error).
  using Fetch = std::function<bool(uint64_t at, void* out, size_t n)>;

  const uint8_t* data = nullptr;  // the bytes, or null when they are fetched
  size_t size = 0;
  size_t pos = 0;
  bool error = false;
  const Fetch* fetch = nullptr;  // the source when the bytes are not in memory (owned by the caller)

  ByteCursor(const void* bytes, size_t length) : data(static_cast<const uint8_t*>(bytes)), size(length) {}
  // A source too large to hold, such as a table spread through a file of hundreds of
  // megabytes: only the bytes read are fetched. `from` must outlive the cursor.
  static ByteCursor Fetching(const Fetch& from, size_t length) {
    ByteCursor cursor(nullptr, length);
    cursor.fetch = &from;
    return cursor;
  }
  static ByteCursor Fetching(Fetch&& from, size_t length) = delete;  // a temporary would not outlive it

  size_t Remaining() const { return size - pos; }
  bool Has(size_t n) const { return n <= size - pos; }
  bool Seek(size_t to) {
    if (to > size) return Overrun();
    pos = to;
    return true;
  }
  bool Skip(size_t n) {
    if (!Has(n)) return Overrun();
    pos += n;
    return true;
  }

  // n bytes into out; false (the missing bytes zeros) when fewer remain or they cannot be fetched.
  bool Bytes(void* out, size_t n) {
    const size_t have = n < Remaining() ? n : Remaining();
    bool got = true;
    if (have > 0) {
      if (fetch != nullptr) {
        got = (*fetch)(pos, out, have);
      } else {
        std::memcpy(out, data + pos, have);
      }
    }
    if (!got) {
      std::memset(out, 0, n);
      return Overrun();
    }
    if (have < n) {
      std::memset(static_cast<uint8_t*>(out) + have, 0, n - have);
      return Overrun();
    }
    pos += n;
    return true;
  }
  // The next n bytes where they lie, or null (and the flag set) when fewer remain. In memory only.
  const uint8_t* Span(size_t n) {
    assert(fetch == nullptr);
    if (!Has(n)) {
      Overrun();
      return nullptr;
    }
    const uint8_t* at = data + pos;
    pos += n;
    return at;
  }

  uint8_t U8() {
    if (fetch == nullptr && pos < size) return data[pos++];
    uint8_t byte = 0;
    Bytes(&byte, 1);
    return byte;
  }
  uint16_t U16LE() {
    uint8_t b[2] = {};
    Bytes(b, 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
  }
  uint32_t U32LE() {
    uint8_t b[4] = {};
    Bytes(b, 4);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
  }
  uint64_t U64LE() {
    const uint64_t low = U32LE();
    return low | static_cast<uint64_t>(U32LE()) << 32;
  }
  uint16_t U16BE() {
    uint8_t b[2] = {};
    Bytes(b, 2);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
  }
  uint32_t U32BE() {
    uint8_t b[4] = {};
    Bytes(b, 4);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           static_cast<uint32_t>(b[3]);
  }
  float F32LE() {
    const uint32_t bits = U32LE();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  bool Overrun() {
    pos = size;
    error = true;
    return false;
  }
};
