// The package frame: the entry words walked through a bounded reader, the checksum tail
// written and checked a piece at a time (XXH64, as its authors describe it).
#include "platform/package_format.h"
#include "platform/byte_cursor.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Pieces of 1 << 20 = 1048576 bytes bound the buffer PackageChecksumMatches reads through, so its
// memory stays the same whatever the file's size.
constexpr size_t kChecksumPiece = 1 << 20;
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull, kPrime2 = 0xC2B2AE3D27D4EB4Full, kPrime3 = 0x165667B19E3779F9ull,
                   kPrime4 = 0x85EBCA77C2B2AE63ull, kPrime5 = 0x27D4EB2F165667C5ull;

// A little-endian word (one load where the machine is little-endian).
uint64_t Load64(const uint8_t* at) {
  uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, at, 8);
  } else {
    // Building from the highest byte down puts at[0] in the low byte, so a big-endian machine
    // reads the same little-endian value.
    for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
  }
  return value;
}

// One lane step of the hash; Value also calls it with lane 0 to mix the lanes and the leftover
// words.
uint64_t Round(uint64_t lane, uint64_t input) { return std::rotl(lane + input * kPrime2, 31) * kPrime1; }
uint64_t MergeLane(uint64_t hash, uint64_t lane) { return (hash ^ Round(0, lane)) * kPrime1 + kPrime4; }

void PutWord(std::vector<uint8_t>* out, uint32_t value) {
  // Low byte first, so the word is little-endian on any machine.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Always false, so callers can return it directly; a null whyNot just drops the reason.
bool Fail(std::string* whyNot, const std::string& reason) {
  if (whyNot != nullptr) *whyNot = reason;
  return false;
}

}  // namespace

void PackageChecksum::Add(const void* data, size_t size) {
  const uint8_t* at = static_cast<const uint8_t*>(data);
  // total_ counts bytes still pending too; Value adds it to the hash and uses it to decide whether
  // the lanes count.
  total_ += size;
  // Under one stripe with the pending bytes: 10 pending and 20 new make 30, all kept in pending_
  // and no lane changes.
  if (pendingSize_ + size < 32) {
    std::memcpy(pending_ + pendingSize_, at, size);
    pendingSize_ += size;
    return;
  }
  // The lanes are worked on as locals and written back once, after the last whole stripe.
  uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
  auto stripe = [&](const uint8_t* bytes) {
    a = Round(a, Load64(bytes));
    b = Round(b, Load64(bytes + 8));
    c = Round(c, Load64(bytes + 16));
    d = Round(d, Load64(bytes + 24));
  };
  // The pending bytes are topped up to a whole stripe first: with 10 pending and 40 new, 22 finish
  // that stripe and the other 18 are left for pending_.
  if (pendingSize_ > 0) {
    const size_t fill = 32 - pendingSize_;
    std::memcpy(pending_ + pendingSize_, at, fill);
    stripe(pending_);
    at += fill;
    size -= fill;
  }
  for (; size >= 32; at += 32, size -= 32) stripe(at);
  lanes_[0] = a;
  lanes_[1] = b;
  lanes_[2] = c;
  lanes_[3] = d;
  // The remainder, always under 32 bytes here, waits for the next Add or for Value.
  std::memcpy(pending_, at, size);
  pendingSize_ = size;
}

uint64_t PackageChecksum::Value() const {
  uint64_t hash = kPrime5;
  // With under 32 bytes in all no stripe was taken, so the lanes are left out and the hash starts
  // from kPrime5.
  if (total_ >= 32) {
    hash = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) + std::rotl(lanes_[3], 18);
    for (uint64_t lane : lanes_) hash = MergeLane(hash, lane);
  }
  hash += total_;
  const uint8_t* at = pending_;
  size_t left = pendingSize_;
  // The pending bytes go in 8 at a time, then one 4-byte word, then single bytes: 13 pending make
  // one of each.
  for (; left >= 8; at += 8, left -= 8) hash = std::rotl(hash ^ Round(0, Load64(at)), 27) * kPrime1 + kPrime4;
  if (left >= 4) {
    const uint64_t word = uint64_t(at[0]) | uint64_t(at[1]) << 8 | uint64_t(at[2]) << 16 | uint64_t(at[3]) << 24;
    hash = std::rotl(hash ^ word * kPrime1, 23) * kPrime2 + kPrime3;
    at += 4;
    left -= 4;
  }
  for (; left > 0; ++at, --left) hash = std::rotl(hash ^ *at * kPrime5, 11) * kPrime1;
  // The closing shifts and multiplies spread every input bit over the whole result.
  hash = (hash ^ hash >> 33) * kPrime2;
  hash = (hash ^ hash >> 29) * kPrime3;
  return hash ^ hash >> 32;
}

void PutPackageEntryHead(const std::string& name, uint32_t dataSize, std::vector<uint8_t>* out) {
  // The stored length counts the NUL written after the name: "a.bin" is stored as 6.
  PutWord(out, static_cast<uint32_t>(name.size() + 1));
  out->insert(out->end(), name.begin(), name.end());
  out->push_back(0);
  PutWord(out, dataSize);
}

// The sum is fed the end word, the magic and then the start word, the order PackageChecksumMatches
// reads them in, leaving out the checksum's own eight bytes.
std::vector<uint8_t> PackageTail(PackageChecksum sum, uint32_t start) {
  std::vector<uint8_t> tail;
  PutWord(&tail, 0);
  PutWord(&tail, kPackageMagic);
  sum.Add(tail.data(), tail.size());
  std::vector<uint8_t> startWord;
  PutWord(&startWord, start);
  sum.Add(startWord.data(), startWord.size());
  const uint64_t value = sum.Value();
  // Low half first, so the checksum is stored as a little-endian 64-bit value.
  PutWord(&tail, static_cast<uint32_t>(value));
  PutWord(&tail, static_cast<uint32_t>(value >> 32));
  tail.insert(tail.end(), startWord.begin(), startWord.end());
  return tail;
}

bool ReadPackageFrame(const PackageByteReader& read, uint64_t size, std::vector<PackageFrameEntry>* entries,
                      uint64_t* start, std::optional<uint64_t>* checksum, std::string* whyNot) {
  entries->clear();
  checksum->reset();
  // Zeroed, so in the plain format the unread checksum words stay zero.
  uint8_t tail[kPackageTailSize] = {};
  if (size < 8) return Fail(whyNot, "no package: file too short");
  ByteCursor tailWords(tail, sizeof tail);  // magic, checksum low and high, start
  // A failed read or a wrong magic does not fail here: the file is then read as the plain format.
  const bool tailed = size >= kPackageTailSize + 4 && read(size - kPackageTailSize, tail, sizeof tail) &&
                      tailWords.U32LE() == kPackageMagic;
  // In the plain format only the start word is read, into the place it has in the tail, so the
  // same cursor reads it at offset 12.
  if (!tailed && !read(size - 4, tail + 12, 4)) return Fail(whyNot, "cannot read the package");
  tailWords.Seek(4);
  const uint64_t checksumLow = tailWords.U32LE(), checksumHigh = tailWords.U32LE();
  if (tailed) *checksum = checksumLow | checksumHigh << 32;
  *start = tailWords.U32LE();
  // The end word is the last before the tail, or, in the plain format, before the start word.
  const uint64_t end = size - (tailed ? kPackageTailSize : 4);
  // end is at least 4 here, so end - 4 cannot wrap; with size 100, plain, end is 96 and start may
  // be at most 92.
  if (*start > end - 4) return Fail(whyNot, "no package: start offset outside the file");
  auto damaged = [&](const std::string& reason) {
    entries->clear();
    return Fail(whyNot, reason);
  };
  // The entries through a cursor that ends where they must: only their words and names are
  // fetched, never the data between them.
  ByteCursor in = ByteCursor::Fetching(read, static_cast<size_t>(end));
  in.Seek(*start);
  for (;;) {
    const uint32_t nameLength = in.U32LE();
    if (in.error) return damaged("package entries run past its end");
    // A zero name length is the end word.
    if (nameLength == 0) break;
    if (nameLength > kMaxPackageEntryName || nameLength > in.Remaining())
      return damaged("package entry name too long: " + std::to_string(nameLength) + " bytes");
    std::string name(nameLength, '\0');
    if (!in.Bytes(name.data(), nameLength)) return damaged("cannot read the package");
    // The name is cut at its first NUL; without one, find gives npos and the whole name is kept.
    name.resize(std::min(name.find('\0'), name.size()));
    const uint32_t dataLength = in.U32LE();
    if (in.error || dataLength > in.Remaining()) return damaged("package entry '" + name + "' runs past its end");
    // in.pos is just past the data length word, where the entry's data begin.
    entries->push_back({std::move(name), in.pos, dataLength});
    in.Skip(dataLength);
  }
  // The end word must be the last word before the tail; any bytes after it mean a damaged frame.
  if (in.pos != end) return damaged("package entries end " + std::to_string(end - in.pos) + " bytes before its tail");
  return true;
}

bool PackageChecksumMatches(const PackageByteReader& read, uint64_t size, uint64_t checksum) {
  if (size < kPackageTailSize) return false;
  // The checksum's eight bytes sit 12 before the end, just in front of the start word; the bytes
  // before them are hashed, then the start word.
  const uint64_t checksumAt = size - 12;
  // Never larger than the bytes to hash, so a small file gets a small buffer.
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(kChecksumPiece, checksumAt)));
  PackageChecksum sum;
  for (uint64_t at = 0; at < checksumAt;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), checksumAt - at));
    // A failed read counts as a mismatch.
    if (!read(at, piece.data(), n)) return false;
    sum.Add(piece.data(), n);
    at += n;
  }
  uint8_t startWord[4];
  if (!read(size - 4, startWord, 4)) return false;
  sum.Add(startWord, 4);
  return sum.Value() == checksum;
}
