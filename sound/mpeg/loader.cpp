// MP3 files (and MPEG audio inside a RIFF file) through the file layer: finding the first frame
// past tags and junk, counting frames, leaving out the encoder's gaps, loading a whole file into
// a sample, and a frame reader that seeks by time.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sound/mpeg/mpeg_local.h"
#include "sound/sound_local.h"

enum : int {
  // A first frame must start this close to the data start: mpg123 gives up after as much junk
  // (or zero padding behind an ID3 tag).
  kJunkBytes = 65536,
  // Bytes looked at past a free-format header for the next one: enough to measure frames too
  // large for the decoder, so the refusal can say how large they are.
  kFreeFormatLook = 8192,
  kFreeFormatTries = 16,  // free-format headers measured in one search (junk can hold many)
  kReservoirBytes = 511,  // the most main data a layer III frame takes from earlier frames
  kScanChunkBytes = 1 << 16,
};

// Where the sound starts and what announced it (for the reason of a refusal).
struct DataStart {
  int64_t id3Bytes = 0;  // ID3v2 tags at the start
  bool riff = false;     // an MPEG stream inside a RIFF "data" chunk
};

// Skips ID3v2 tags (one after another) and an ID3v1 tag at the start; the data start is left
// behind them. An MP3 inside a RIFF file starts at its "data" chunk.
static DataStart FindDataStart(SndFile* file, SndMpegProbe* probe, std::vector<SndSyncPoint>* syncPoints) {
  DataStart found;
  int64_t fileLength = SndFileLength(file);
  uint8_t head[10];
  probe->dataStart = 0;
  probe->dataLength = -1;
  if (!SndFileReadAt(file, 0, head, 10)) {
    // Shorter than a tag header: the search looks at what there is.
  } else if (std::memcmp(head, "TAG", 3) == 0) {
    probe->dataStart = 128;
  } else if (std::memcmp(head, "ID3", 3) == 0) {
    int64_t at = 0;
    while (SndFileReadAt(file, at, head, 10) && std::memcmp(head, "ID3", 3) == 0) {
      int64_t size = int64_t(head[6] & 127) << 21 | int64_t(head[7] & 127) << 14 |
                     int64_t(head[8] & 127) << 7 | int64_t(head[9] & 127);
      at += 10 + size + ((head[5] & 0x10) ? 10 : 0);  // a footer follows when flagged
    }
    probe->dataStart = std::min(at, fileLength);
    found.id3Bytes = probe->dataStart;
  } else if (std::memcmp(head, "RIFF", 4) == 0) {
    int error = SndGetError();
    SndWavInfo info;
    if (SndParseRiff(file, &info, syncPoints) && info.haveData) {
      probe->dataStart = info.dataOffset;
      probe->dataLength = std::min<int64_t>(info.dataLength, fileLength - info.dataOffset);
      found.riff = true;
    }
    SndFail(error);
  }
  probe->dataStart = std::min(probe->dataStart, fileLength);
  if (probe->dataLength < 0) probe->dataLength = fileLength - probe->dataStart;
  return found;
}

// What the search for the first frame found: the frame, or why there is none. Free format is
// named as the reason only for a header at the data start: a chance header in junk says nothing.
struct FrameSearch {
  int64_t at = -1;                // from the data start
  SndMpegFrameInfo first{};
  int freeFormatBytes = 0;        // the stream's free-format frame length (0: bitrates in the headers)
  int freeFormatTooLarge = 0;     // the length of free-format frames the decoder cannot take
  bool freeFormatUnmeasured = false;
};

// The first frame of the data, found as mpg123 finds it: the first header within kJunkBytes of
// the data start whose frame is followed by a header of the same stream (or by the data's end).
// A free-format header is measured first.
static FrameSearch SearchFirstFrame(SndFile* file, const SndMpegProbe& probe) {
  FrameSearch search;
  const int64_t dataEnd = probe.dataStart + probe.dataLength;
  const int window = int(std::min<int64_t>(probe.dataLength, kJunkBytes + 2 * kFreeFormatLook));
  std::vector<uint8_t> bytes(size_t(std::max(window, 0)));
  if (window < 4 || !SndFileReadAt(file, probe.dataStart, bytes.data(), window)) return search;
  int freeTries = 0;
  for (int at = 0; at < kJunkBytes && at + 4 <= window; at++) {
    if (bytes[size_t(at)] != 0xFF) continue;
    int freeBytes = 0;
    SndMpegFrameInfo first;
    if (!SndMpegPeekStreamHeader(&bytes[size_t(at)], 0, 0, &first)) {
      // Perhaps free format: its length is the distance to the next header of the stream.
      if (freeTries >= kFreeFormatTries || !SndMpegPeekStreamHeader(&bytes[size_t(at)], 0, 64, &first) ||
          !first.freeFormat)
        continue;
      freeTries++;
      int look = std::min(window - at, 2 * kFreeFormatLook);
      freeBytes = SndMpegMeasureFreeFormat(&bytes[size_t(at)], look);
      if (freeBytes == 0) {
        search.freeFormatUnmeasured = at == 0;
        continue;
      }
      if (!SndMpegPeekStreamHeader(&bytes[size_t(at)], 0, freeBytes, &first)) {
        if (at == 0 && freeBytes > kSndMpegMaxFrameBytes - 4) search.freeFormatTooLarge = freeBytes;
        continue;
      }
    }
    // A second header where the first frame ends (or the data ending there) confirms it.
    int64_t after = probe.dataStart + at + first.frameBytes;
    uint8_t header[4];
    SndMpegFrameInfo next;
    bool confirmed = after == dataEnd ||
                     (after + 4 <= dataEnd && SndFileReadAt(file, after, header, 4) &&
                      SndMpegPeekStreamHeader(header, first.layer, freeBytes, &next) &&
                      next.sampleRate == first.sampleRate);
    if (confirmed) {
      search.at = at;
      search.first = first;
      search.freeFormatBytes = freeBytes;
      return search;
    }
  }
  return search;
}

// Why a search found no frame, when the file shows it meant to hold MPEG audio; else nothing is
// noted and the caller's "not a sound file" stands.
static bool RefuseWithoutFrame(const FrameSearch& search, const DataStart& start) {
  const std::string limit = std::to_string(int(kJunkBytes));
  if (search.freeFormatTooLarge > 0) {
    return SndRefuseFile(kSndErrFileFormat, "free-format MPEG audio frames of " + std::to_string(search.freeFormatTooLarge) +
                                                " bytes (at most " + std::to_string(int(kSndMpegMaxFrameBytes)) + " are decoded)");
  }
  if (search.freeFormatUnmeasured)
    return SndRefuseFile(kSndErrFileFormat, "free-format MPEG audio whose frame length could not be found");
  if (start.id3Bytes > 0) {
    return SndRefuseFile(kSndErrFileFormat, "an ID3 tag of " + std::to_string(start.id3Bytes) +
                                                " bytes followed by no MPEG audio frame within " + limit + " bytes");
  }
  if (start.riff) return SndRefuseFile(kSndErrFileFormat, "a RIFF data chunk with no MPEG audio frame within " + limit + " bytes");
  return SndFail(kSndErrFileFormat);
}

static int64_t Overlap(int64_t from, int64_t to, int64_t low, int64_t high) {
  return std::max<int64_t>(0, std::min(to, high) - std::max(from, low));
}

int64_t SndMpegPlayedBefore(const SndMpegProbe& probe, int64_t decoded) {
  return std::max<int64_t>(0, decoded - probe.skipStart) - Overlap(0, decoded, probe.paddingFrom, probe.paddingTo);
}

int64_t SndMpegDecodedAt(const SndMpegProbe& probe, int64_t played) {
  int64_t decoded = played + probe.skipStart;
  return decoded >= probe.paddingFrom ? decoded + (probe.paddingTo - probe.paddingFrom) : decoded;
}

int SndMpegKeepPlayed(const SndMpegProbe& probe, int64_t first, int16_t* pcm, int count, int64_t from) {
  const int64_t start = std::max(probe.skipStart, from), end = first + count;
  // Played: from `start` on, less the padding.
  int64_t runs[2][2] = {{start, end}, {end, end}};
  if (probe.paddingFrom < probe.paddingTo) {
    runs[0][1] = probe.paddingFrom;
    runs[1][0] = std::max(start, probe.paddingTo);
  }
  int kept = 0;
  for (const auto& run : runs) {
    int64_t low = std::max(first, run[0]), high = std::min(end, run[1]);
    if (high <= low) continue;
    std::memmove(pcm + int64_t(kept) * probe.channels, pcm + (low - first) * probe.channels,
                 size_t(high - low) * size_t(probe.channels) * sizeof(int16_t));
    kept += int(high - low);
  }
  return kept;
}

// The gaps mpg123 leaves out of a stream whose tag frame counts its frames: the encoder's delay
// and the decoder's own at the start; at the end, the encoder's padding less the decoder's delay,
// where the announced frames end. A stream shorter than announced (a cut file) keeps its end, as
// one longer than announced keeps what follows the announced end.
static void PlaceEncoderGaps(const SndMpegTagFrame& tag, SndMpegProbe* probe) {
  const int64_t decoded = probe->frames * probe->samplesPerFrame;
  probe->skipStart = probe->paddingFrom = probe->paddingTo = 0;
  if (tag.encoderGaps) {
    const int64_t announced = tag.frames * probe->samplesPerFrame;
    probe->skipStart = tag.delay + kSndMpegDecoderDelay;
    probe->paddingFrom = probe->paddingTo = announced;
    if (probe->frames >= tag.frames) probe->paddingFrom = std::max(announced - tag.padding + kSndMpegDecoderDelay, probe->skipStart);
    if (probe->paddingFrom > probe->paddingTo) probe->paddingFrom = probe->paddingTo;
  }
  probe->samples = SndMpegPlayedBefore(*probe, decoded);
}

int64_t SndScanMpegFrames(SndFile* file, const SndMpegProbe& probe, std::vector<int64_t>* table) {
  int64_t at = probe.firstAudioFrame, end = probe.dataStart + probe.dataLength, count = 0;
  // The headers are read from large chunks of the file: one read per frame would cost a
  // system call per frame.
  std::vector<uint8_t> chunk(kScanChunkBytes);
  int64_t chunkStart = 0, chunkLength = 0;
  while (at + 4 <= end) {
    if (at + 4 > chunkStart + chunkLength) {
      chunkStart = at;
      chunkLength = std::min<int64_t>(kScanChunkBytes, end - at);
      if (!SndFileReadAt(file, at, chunk.data(), int(chunkLength))) break;
    }
    SndMpegFrameInfo info;
    if (!SndMpegPeekStreamHeader(&chunk[size_t(at - chunkStart)], probe.layer, probe.freeFormatBytes, &info) ||
        at + info.frameBytes > end)
      break;
    if (table) table->push_back(at);
    count++;
    at += info.frameBytes;
  }
  return count;
}

bool SndProbeMpeg(SndFile* file, bool countFrames, SndMpegProbe* probe, std::vector<int64_t>* table,
                  std::vector<SndSyncPoint>* syncPoints) {
  *probe = SndMpegProbe{};
  DataStart start = FindDataStart(file, probe, syncPoints);
  int64_t end = probe->dataStart + probe->dataLength;
  FrameSearch search = SearchFirstFrame(file, *probe);
  if (search.at < 0) return RefuseWithoutFrame(search, start);
  const SndMpegFrameInfo& first = search.first;
  int64_t at = probe->dataStart + search.at;
  probe->dataLength = end - at;
  probe->dataStart = at;
  probe->frequency = first.sampleRate;
  probe->channels = first.channels;
  probe->layer = first.layer;
  probe->frameBytes = first.frameBytes;
  probe->freeFormatBytes = search.freeFormatBytes;
  probe->samplesPerFrame = first.samplesPerFrame;
  probe->bytesPerFrame = first.samplesPerFrame * first.channels * 2;
  probe->firstAudioFrame = at;
  // The encoder's tag frame holds no audio; its frame count saves a scan of a VBR file, and
  // LAME's extension of it gives the gaps to leave out.
  uint8_t frame[kSndMpegMaxFrameBytes];
  int frameBytes = std::min(first.frameBytes, int(std::min<int64_t>(end - at, kSndMpegMaxFrameBytes)));
  SndMpegTagFrame tag;
  if (SndFileReadAt(file, at, frame, frameBytes) && SndMpegReadTagFrame(frame, frameBytes, &tag))
    probe->firstAudioFrame = at + first.frameBytes;
  if (countFrames || table || probe->freeFormatBytes > 0) {
    probe->frames = SndScanMpegFrames(file, *probe, table);
    probe->counted = true;
  } else if (tag.frames > 0) {
    probe->frames = tag.frames;
  } else {
    // A constant bitrate: the average frame, padding included, is bitrate x 125 x samples / rate.
    double average = double(first.bitrate) * 125.0 * first.samplesPerFrame / first.sampleRate;
    probe->frames = int64_t(std::llround(double(end - probe->firstAudioFrame) / average));
  }
  PlaceEncoderGaps(tag, probe);
  probe->decodedBytes = probe->samples * probe->channels * 2;
  probe->lengthMs = double(probe->samples) * 1000.0 / first.sampleRate;
  return true;
}

SndMpegDecoder* SndMpegCreateFor(const SndMpegProbe& probe) {
  SndMpegDecoder* decoder = SndMpegCreate();
  if (decoder) SndMpegSetFreeFormat(decoder, probe.freeFormatBytes);
  return decoder;
}

static SndSample* FailLoad(SndSample* sample, int error) {
  if (sample) SndFreeSample(sample);
  SndFail(error);
  return nullptr;
}

// A counted stream with nothing to play is refused, saying why; true when it has sound.
static bool RefuseSilence(const SndMpegProbe& probe) {
  if (probe.frames == 0) return SndRefuseFile(kSndErrFileFormat, "MPEG audio with no audio frames");
  if (probe.samples == 0) return SndRefuseFile(kSndErrFileFormat, "MPEG audio shorter than its encoder's delay");
  return true;
}

SndSample* SndLoadMpegSample(int index, SndFile* file, uint32_t mode) {
  SndMpegProbe probe;
  std::vector<int64_t> offsets;
  if (!SndProbeMpeg(file, true, &probe, &offsets, nullptr) || !RefuseSilence(probe)) return nullptr;
  int64_t bytes = probe.decodedBytes;
  int frameSize = probe.channels * 2;
  if (bytes / frameSize > 0x7FFFFFFF || bytes > 0x7FFFFFFF) return FailLoad(nullptr, kSndErrMemory);
  int64_t dataEnd = probe.dataStart + probe.dataLength;
  int64_t sourceBytes = dataEnd - probe.firstAudioFrame;
  if (sourceBytes > 0x7FFFFFFF - kSndMpegMaxFrameBytes) return FailLoad(nullptr, kSndErrMemory);

  mode &= ~(kSndUnsigned | kSndSigned | kSnd8Bits | kSnd16Bits | kSndMono | kSndStereo);
  mode |= kSnd16Bits | kSndSigned | (probe.channels == 1 ? kSndMono : kSndStereo);
  int frames = int(bytes / frameSize);
  SndSample* sample = SndCreateSample(index, frames, mode, probe.frequency, 255,
                                      probe.channels == 2 ? -1 : 128, 255);
  if (!sample) return nullptr;
  // The whole data, with zeros after it that hold the largest frame a cut last header names.
  auto* data = static_cast<uint8_t*>(std::calloc(size_t(sourceBytes) + kSndMpegMaxFrameBytes, 1));
  if (!data) return FailLoad(sample, kSndErrMemory);
  SndMpegDecoder* decoder = SndMpegCreateFor(probe);
  void *first, *second;
  uint32_t firstLength, secondLength;
  if (!decoder || !SndFileReadAt(file, probe.firstAudioFrame, data, int(sourceBytes)) ||
      !SndLockSample(sample, 0, int(bytes), &first, &second, &firstLength, &secondLength) ||
      firstLength < uint64_t(bytes)) {
    SndMpegFree(decoder);
    std::free(data);
    return FailLoad(sample, decoder ? kSndErrFileData : kSndErrMemory);
  }
  // Each whole frame decodes straight into its place in the sample; a frame the encoder's gaps
  // cut, or one whose largest output would pass the sample's end, goes through a scratch
  // buffer. What a frame leaves unwritten (a refused frame, a shorter one) is silence.
  auto* pcm = static_cast<uint8_t*>(first);
  std::vector<int16_t> scratch(kSndMpegMaxOutputBytes / 2);
  const int64_t perFrame = probe.samplesPerFrame;
  for (size_t f = 0; f < offsets.size(); f++) {
    int64_t at = offsets[f] - probe.firstAudioFrame;
    int64_t decodedFirst = int64_t(f) * perFrame, played = SndMpegPlayedBefore(probe, decodedFirst);
    int64_t room = bytes - played * frameSize;
    if (room <= 0) break;
    uint8_t* place = pcm + played * frameSize;
    bool whole = SndMpegPlayedBefore(probe, decodedFirst + perFrame) - played == perFrame;
    bool direct = whole && kSndMpegMaxOutputBytes <= room;
    int16_t* target = direct ? reinterpret_cast<int16_t*>(place) : scratch.data();
    int written = 0;
    SndMpegDecodeFrame(decoder, data + at, int(sourceBytes + kSndMpegMaxFrameBytes - at), target, &written);
    written = std::min(written, probe.bytesPerFrame);
    std::memset(reinterpret_cast<uint8_t*>(target) + written, 0, size_t(probe.bytesPerFrame - written));
    if (!direct) {
      int kept = SndMpegKeepPlayed(probe, decodedFirst, scratch.data(), int(perFrame), 0);
      std::memcpy(place, scratch.data(), size_t(std::min<int64_t>(int64_t(kept) * frameSize, room)));
    }
  }
  SndUnlockSample(sample, first, second, firstLength, secondLength);
  SndMpegFree(decoder);
  std::free(data);
  SndSetSampleLoopPoints(sample, 0, frames - 1);
  SndFail(kSndErrNone);
  return sample;
}

// --- Frame reader -------------------------------------------------------------------------

bool SndMpegOpenReader(SndMpegReader* reader, SndFile* file) {
  *reader = SndMpegReader{};
  if (!SndProbeMpeg(file, true, &reader->probe, &reader->offsets, nullptr) || !RefuseSilence(reader->probe)) return false;
  reader->file = file;
  reader->decoder = SndMpegCreateFor(reader->probe);
  if (!reader->decoder) return SndFail(kSndErrMemory);
  return true;
}

void SndMpegCloseReader(SndMpegReader* reader) {
  SndMpegFree(reader->decoder);
  reader->decoder = nullptr;
}

static int DecodeFrameAt(SndMpegReader* reader, size_t index, int16_t* out) {
  int64_t at = reader->offsets[index];
  int64_t end = reader->probe.dataStart + reader->probe.dataLength;
  uint8_t frame[kSndMpegMaxFrameBytes + 8] = {};
  int size = int(std::min<int64_t>(end - at, kSndMpegMaxFrameBytes));
  if (!SndFileReadAt(reader->file, at, frame, size)) return 0;
  int written = 0;
  SndMpegDecodeFrame(reader->decoder, frame, size, out, &written);
  return std::min(written, reader->probe.bytesPerFrame);
}

// A frame the encoder's gaps take whole (the start of a stream at the lower sampling
// frequencies) gives nothing: the next one is read, so 0 means the end.
int SndMpegReadFrame(SndMpegReader* reader, int16_t* out) {
  const int frameSize = 2 * reader->probe.channels;
  while (reader->next < reader->offsets.size()) {
    size_t index = reader->next++;
    int written = DecodeFrameAt(reader, index, out);
    int kept = SndMpegKeepPlayed(reader->probe, int64_t(index) * reader->probe.samplesPerFrame, out,
                                 written / frameSize, reader->from);
    if (kept > 0) return kept * frameSize;
  }
  return 0;
}

void SndMpegPrimeBefore(SndMpegReader* reader, size_t frame) {
  SndMpegReset(reader->decoder);
  frame = std::min(frame, reader->offsets.size());
  // Two whole frames rebuild the overlap and synthesis history; before them, enough frames
  // (counted generously, headers and side information included) to refill the reservoir.
  size_t start = frame > 2 ? frame - 2 : 0;
  int64_t before = 0;
  while (start > 0 && before < 2 * kReservoirBytes) {
    start--;
    before += reader->offsets[start + 1] - reader->offsets[start];
  }
  std::vector<int16_t> scratch(kSndMpegMaxOutputBytes / 2);
  for (size_t f = start; f < frame; f++) DecodeFrameAt(reader, f, scratch.data());
}

// The sample frame at `ms` is found in 64-bit arithmetic from the rate, so the time a program
// seeks to is where playing resumes. Frames before it are decoded and dropped, so the first
// frame played sounds as it does in a decode from the start.
bool SndMpegSeekTime(SndMpegReader* reader, double ms) {
  if (ms < 0) return SndFail(kSndErrInvalid);
  int64_t target = SndMpegDecodedAt(reader->probe, int64_t(std::llround(ms * reader->probe.frequency / 1000.0)));
  int64_t frame = target / reader->probe.samplesPerFrame;
  if (frame >= int64_t(reader->offsets.size())) {
    reader->next = reader->offsets.size();
    return true;
  }
  SndMpegPrimeBefore(reader, size_t(frame));
  reader->next = size_t(frame);
  reader->from = target;
  return true;
}
