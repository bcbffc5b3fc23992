// WAV files: the RIFF chunk walk (format, data, cue points with their labels, the sampler loop)
// and the loader that fills a sample from PCM or from a compressed format's decoder.
#include <cstdlib>
#include <cstring>
#include <string>

#include "sound/sound_local.h"

// A label of the "adtl" list, applied to its cue point once the whole file has been walked
// (the list may come before the "cue " chunk).
struct CueLabel {
  uint32_t cueId;
  char name[256];
};

// The bytes of a file as a cursor fetches them: only what the walk reads is read.
static ByteCursor::Fetch FileBytes(SndFile* file) {
  return [file](uint64_t at, void* out, size_t n) {
    return SndFileReadAt(file, static_cast<int64_t>(at), out, static_cast<int>(n));
  };
}

// A chunk's id and size at `at`, leaving the cursor on its body; false when they cannot be read.
static bool ReadChunkHeader(ByteCursor& riff, int64_t at, char id[4], uint32_t* size) {
  riff.Seek(static_cast<size_t>(at));
  riff.Bytes(id, 4);
  *size = riff.U32LE();
  return !riff.error;
}

static void ReadLabels(ByteCursor& riff, int64_t start, int64_t end, std::vector<CueLabel>* labels) {
  int64_t at = start;
  char id[4];
  uint32_t size = 0;
  while (at + 8 <= end && ReadChunkHeader(riff, at, id, &size)) {
    int64_t next = at + 8 + size + (size & 1);
    if (std::memcmp(id, "labl", 4) == 0 && size >= 4 && at + 8 + static_cast<int64_t>(size) <= end) {
      // Labels longer than a name holds are cut to it (files with 1000-byte labels exist).
      uint32_t textBytes = size - 4;
      if (textBytes > 255) textBytes = 255;
      CueLabel label{riff.U32LE(), {}};
      riff.Bytes(label.name, textBytes);
      if (riff.error) break;
      labels->push_back(label);
    }
    at = next;
  }
}

// Every count and size is checked against its chunk, and every chunk against the file, so a
// hostile cue count or label size costs no more memory than the file's own bytes.
bool SndParseRiff(SndFile* file, SndWavInfo* info, std::vector<SndSyncPoint>* syncPoints) {
  *info = SndWavInfo{};
  const int64_t fileEnd = SndFileLength(file);
  const ByteCursor::Fetch fetch = FileBytes(file);
  ByteCursor riff = ByteCursor::Fetching(fetch, fileEnd > 0 ? static_cast<size_t>(fileEnd) : 0);
  char form[4];
  riff.Bytes(form, 4);
  riff.Skip(8);
  if (riff.error || std::memcmp(form, "RIFF", 4) != 0) return SndFail(kSndErrFileFormat);
  std::vector<CueLabel> labels;
  bool haveCue = false;
  int64_t at = 12;
  char id[4];
  uint32_t size = 0;
  while (at + 8 <= fileEnd && ReadChunkHeader(riff, at, id, &size)) {
    int64_t body = at + 8;
    int64_t available = fileEnd - body;
    int64_t next = body + size + (size & 1);
    if (std::memcmp(id, "fmt ", 4) == 0 && !info->haveFormat) {
      if (size < 16 || size > available) return SndFail(kSndErrFileFormat);
      uint8_t format[18 + 256] = {};
      uint32_t readBytes = size < sizeof format ? size : static_cast<uint32_t>(sizeof format);
      if (!riff.Bytes(format, readBytes)) return SndFail(kSndErrFileFormat);
      ByteCursor fields(format, readBytes);
      info->haveFormat = true;
      info->formatTag = fields.U16LE();
      info->channels = fields.U16LE();
      info->rate = fields.U32LE();
      info->averageBytes = fields.U32LE();
      info->blockAlign = fields.U16LE();
      info->bits = fields.U16LE();
      if (readBytes >= 18) {
        uint32_t extra = fields.U16LE();
        if (extra > readBytes - 18) extra = readBytes - 18;
        info->extraBytes = static_cast<uint16_t>(extra);
        fields.Bytes(info->extra, extra);
      }
    } else if (std::memcmp(id, "data", 4) == 0 && !info->haveData) {
      info->haveData = true;
      info->dataOffset = body;
      info->dataLength = size;
    } else if (std::memcmp(id, "cue ", 4) == 0 && syncPoints && !haveCue && size >= 4 && size <= available) {
      uint32_t count = riff.U32LE();
      if (riff.error) break;
      if (count > (size - 4) / 24) count = (size - 4) / 24;  // no more points than the chunk holds
      haveCue = true;
      syncPoints->assign(count, SndSyncPoint{});
      for (uint32_t i = 0; i < count; i++) {
        const uint32_t cueId = riff.U32LE();
        riff.Skip(16);  // position, chunk, chunk start, block start
        const uint32_t offset = riff.U32LE();
        if (riff.error) break;
        (*syncPoints)[i].cueId = cueId;
        (*syncPoints)[i].offset = offset;
      }
      riff.error = false;  // a point that cannot be read ends the list, not the walk
    } else if (std::memcmp(id, "LIST", 4) == 0 && syncPoints && size >= 4) {
      char kind[4];
      int64_t end = body + (size <= available ? size : available);
      if (riff.Bytes(kind, 4) && std::memcmp(kind, "adtl", 4) == 0) ReadLabels(riff, body + 4, end, &labels);
      riff.error = false;
    } else if (std::memcmp(id, "smpl", 4) == 0 && !info->haveLoop) {
      // The first loop's start and end sit at 44 and 48; a chunk too short to hold them, or
      // one that says it has no loops, gives none.
      if (size >= 52 && size <= available) {
        riff.Skip(28);
        const uint32_t loops = riff.U32LE();
        riff.Skip(12);
        const uint32_t loopStart = riff.U32LE(), loopEnd = riff.U32LE();
        if (!riff.error && loops >= 1) {
          info->loopStart = loopStart;
          info->loopEnd = loopEnd;
          info->haveLoop = info->loopStart != 0 || info->loopEnd != 0;
        }
        riff.error = false;
      }
    }
    at = next;
  }
  if (syncPoints) {
    for (const CueLabel& label : labels) {
      for (SndSyncPoint& point : *syncPoints) {
        if (point.cueId == label.cueId) std::memcpy(point.name, label.name, sizeof point.name);
      }
    }
  }
  if (!info->haveFormat) return SndFail(kSndErrFileFormat);
  return info->haveData;
}

// Frees a half-built sample and records why (in words too, when the file is at fault).
static SndSample* FailLoad(SndSample* sample, int error, const std::string& why = "") {
  if (sample) SndFreeSample(sample);
  if (why.empty()) {
    SndFail(error);
  } else {
    SndRefuseFile(error, why);
  }
  return nullptr;
}

SndSample* SndLoadWavSample(int index, SndFile* file, uint32_t mode) {
  SndWavInfo info;
  if (!SndParseRiff(file, &info, nullptr)) {
    uint8_t header[4] = {};
    if (!SndFileReadAt(file, 0, header, 4) || std::memcmp(header, "RIFF", 4) != 0) {
      SndRefuseFile(kSndErrFileFormat, "not a RIFF file");
    } else {
      SndRefuseFile(kSndErrFileFormat, info.haveFormat ? "WAV without a data chunk" : "WAV without a readable format chunk");
    }
    return nullptr;
  }
  // The data length is checked against the file before anything is allocated for it.
  int64_t fileEnd = SndFileLength(file);
  if (info.dataLength == 0) return FailLoad(nullptr, kSndErrFileData, "WAV data chunk is empty");
  if (static_cast<int64_t>(info.dataLength) > fileEnd - info.dataOffset) {
    return FailLoad(nullptr, kSndErrFileData,
                    "WAV data chunk of " + std::to_string(info.dataLength) + " bytes runs past the end of the file");
  }
  if (info.dataLength > 0x7FFFFFFFu) return FailLoad(nullptr, kSndErrMemory);
  SndWavDecoder decoder;
  if (!SndOpenWav(info, info.dataLength, &decoder)) return nullptr;
  const uint32_t frameBytes = static_cast<uint32_t>(decoder.channels * decoder.bits / 8);
  const uint64_t frames64 = decoder.decodedBytes / frameBytes;
  if (frames64 == 0) return FailLoad(nullptr, kSndErrFileData, "WAV data shorter than one frame");
  if (frames64 > 0x7FFFFFFFu / frameBytes) return FailLoad(nullptr, kSndErrMemory);
  const int frames = static_cast<int>(frames64);
  const uint32_t bytes = static_cast<uint32_t>(frames64) * frameBytes;

  mode &= ~(kSndUnsigned | kSndSigned | kSnd8Bits | kSnd16Bits | kSndMono | kSndStereo);
  mode |= decoder.bits == 8 ? (kSnd8Bits | kSndUnsigned) : (kSnd16Bits | kSndSigned);
  mode |= decoder.channels == 1 ? kSndMono : kSndStereo;
  SndSample* sample = SndCreateSample(index, frames, mode, static_cast<int>(info.rate), 255,
                                      decoder.channels == 2 ? -1 : 128, 255);
  if (!sample) return nullptr;

  void *first, *second;
  uint32_t firstLength, secondLength;
  if (!SndLockSample(sample, 0, static_cast<int>(bytes), &first, &second, &firstLength, &secondLength) ||
      firstLength < bytes) {
    return FailLoad(sample, kSndErrMemory);
  }
  auto* destination = static_cast<uint8_t*>(first);
  if (decoder.codec == kSndWavPcm) {
    if (SndFileSeek(file, info.dataOffset, 0) != 0 || SndFileRead(destination, static_cast<int>(bytes), file) != static_cast<int>(bytes)) {
      return FailLoad(sample, kSndErrFileData);
    }
    if (decoder.bits == 8) {
      for (uint32_t i = 0; i < bytes; i++) destination[i] ^= 0x80;  // WAV 8-bit is unsigned
    }
  } else {
    auto* block = static_cast<uint8_t*>(std::malloc(info.dataLength));
    if (!block) return FailLoad(sample, kSndErrMemory);
    bool ok = SndFileSeek(file, info.dataOffset, 0) == 0 &&
              SndFileRead(block, static_cast<int>(info.dataLength), file) == static_cast<int>(info.dataLength) &&
              SndAcmConvert(decoder, block, info.dataLength, destination);
    std::free(block);
    if (!ok) return FailLoad(sample, kSndErrFileData, "WAV sound data that its format cannot hold");
  }
  SndUnlockSample(sample, first, second, firstLength, secondLength);

  // The sampler loop, when it names one inside the sample; otherwise the whole sample.
  if (info.haveLoop && info.loopStart < info.loopEnd && info.loopEnd < static_cast<uint32_t>(frames)) {
    SndSetSampleLoopPoints(sample, static_cast<int>(info.loopStart), static_cast<int>(info.loopEnd));
    SndSetSampleLoopMode(sample, kSndLoopNormal);
  }
  SndFail(kSndErrNone);
  return sample;
}
