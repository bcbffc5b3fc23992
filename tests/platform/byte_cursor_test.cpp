// The bounded reader loaders read through: values within, at and past the end of the bytes,
// the sticky flag, Seek and Skip past the end, both byte orders, in memory and fetched.
#include "platform/byte_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05};

enum class Op { U8, U16LE, U16BE, U32LE, U32BE, Skip, Seek };

struct ReadCase {
  const char* what;
  size_t start;
  Op op;
  size_t argument;  // Skip's count, Seek's offset
  uint32_t value;   // what a read gives (Skip and Seek: 1 when they succeed)
  size_t pos;       // where the cursor is after it
  bool error;
};

const ReadCase kCases[] = {
    {"a byte", 0, Op::U8, 0, 0x01, 1, false},
    {"the last byte", 4, Op::U8, 0, 0x05, 5, false},
    {"a byte at the end", 5, Op::U8, 0, 0, 5, true},
    {"16 bits little-endian", 0, Op::U16LE, 0, 0x0201, 2, false},
    {"16 bits big-endian", 0, Op::U16BE, 0, 0x0102, 2, false},
    {"16 bits ending at the end", 3, Op::U16LE, 0, 0x0504, 5, false},
    {"16 bits one byte past the end", 4, Op::U16LE, 0, 0x0005, 5, true},
    {"16 bits big-endian past the end", 4, Op::U16BE, 0, 0x0500, 5, true},
    {"32 bits little-endian", 1, Op::U32LE, 0, 0x05040302, 5, false},
    {"32 bits big-endian", 1, Op::U32BE, 0, 0x02030405, 5, false},
    {"32 bits past the end", 2, Op::U32LE, 0, 0x00050403, 5, true},
    {"32 bits big-endian past the end", 3, Op::U32BE, 0, 0x04050000, 5, true},
    {"32 bits at the end", 5, Op::U32LE, 0, 0, 5, true},
    {"skip to the end", 1, Op::Skip, 4, 1, 5, false},
    {"skip past the end", 1, Op::Skip, 5, 0, 5, true},
    {"skip nothing at the end", 5, Op::Skip, 0, 1, 5, false},
    {"seek to the end", 2, Op::Seek, 5, 1, 5, false},
    {"seek back", 4, Op::Seek, 1, 1, 1, false},
    {"seek past the end", 2, Op::Seek, 6, 0, 5, true},
};

uint32_t Apply(ByteCursor& in, const ReadCase& c) {
  switch (c.op) {
    case Op::U8: return in.U8();
    case Op::U16LE: return in.U16LE();
    case Op::U16BE: return in.U16BE();
    case Op::U32LE: return in.U32LE();
    case Op::U32BE: return in.U32BE();
    case Op::Skip: return in.Skip(c.argument);
    case Op::Seek: return in.Seek(c.argument);
  }
  return 0;
}

// The same bytes through a fetch function, as a table inside a file is read.
const ByteCursor::Fetch kFromBytes = [](uint64_t at, void* out, size_t n) {
  if (at > kBytes.size() || n > kBytes.size() - at) return false;
  std::memcpy(out, kBytes.data() + at, n);
  return true;
};

TEST(ByteCursor, ReadsWithinAtAndPastTheEnd) {
  for (bool fetched : {false, true}) {
    for (const ReadCase& c : kCases) {
      ByteCursor in = fetched ? ByteCursor::Fetching(kFromBytes, kBytes.size()) : ByteCursor(kBytes.data(), kBytes.size());
      ASSERT_TRUE(in.Seek(c.start));
      const std::string what = std::string(c.what) + (fetched ? " (fetched)" : "");
      EXPECT_EQ(Apply(in, c), c.value) << what;
      EXPECT_EQ(in.pos, c.pos) << what;
      EXPECT_EQ(in.error, c.error) << what;
    }
  }
}

TEST(ByteCursor, FlagStaysSetWhileReadsGoOn) {
  ByteCursor in(kBytes.data(), kBytes.size());
  in.Seek(3);
  EXPECT_EQ(in.U32LE(), 0x0504u);
  EXPECT_TRUE(in.error);
  EXPECT_EQ(in.U8(), 0);  // at the end: zeros from here on
  EXPECT_EQ(in.Remaining(), 0u);
  // A Seek back inside reads the bytes again; the flag still says a read went past.
  EXPECT_TRUE(in.Seek(0));
  EXPECT_EQ(in.U16BE(), 0x0102);
  EXPECT_TRUE(in.error);
  in.error = false;  // a loader that tolerates a short part clears it
  EXPECT_EQ(in.U8(), 0x03);
  EXPECT_FALSE(in.error);
}

TEST(ByteCursor, BlocksSpansAndFloats) {
  const uint8_t one[] = {0x00, 0x00, 0x80, 0x3F, 0xAA};  // 1.0f little-endian, then a byte
  ByteCursor in(one, sizeof one);
  EXPECT_EQ(in.F32LE(), 1.0f);
  EXPECT_TRUE(in.Has(1));
  EXPECT_FALSE(in.Has(2));
  uint8_t block[3] = {9, 9, 9};
  EXPECT_FALSE(in.Bytes(block, 3));  // what is there, then zeros
  EXPECT_EQ(block[0], 0xAA);
  EXPECT_EQ(block[1], 0);
  EXPECT_EQ(block[2], 0);
  EXPECT_TRUE(in.error);

  ByteCursor spans(kBytes.data(), kBytes.size());
  const uint8_t* first = spans.Span(2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first[1], 0x02);
  EXPECT_EQ(spans.Span(4), nullptr);
  EXPECT_TRUE(spans.error);
  EXPECT_EQ(spans.pos, kBytes.size());
}

TEST(ByteCursor, FetchThatFailsGivesZeros) {
  const ByteCursor::Fetch broken = [](uint64_t, void*, size_t) { return false; };
  ByteCursor in = ByteCursor::Fetching(broken, 100);
  EXPECT_EQ(in.U32LE(), 0u);
  EXPECT_TRUE(in.error);
  EXPECT_EQ(in.pos, 100u);
}

}  // namespace
