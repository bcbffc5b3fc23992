// MPEG audio frames: the header, the frame store and the decoder's life; each layer's data
// is decoded in its own file.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "sound/mpeg/mpeg_local.h"

const int kSndMpegRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// kbit/s by [MPEG-1 / lower sampling frequencies][layer - 1][bitrate index]; index 0 is free
// format and 15 is forbidden, both refused.
static const short kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};

struct SndHeaderFields {
  int lsf, mpeg25, layer, crc, bitrateIndex, samplingIndex, padding, privateBit, mode;
  int modeExtension, copyright, original, emphasis, rateIndex, channels, frameSize, bitrate;
};

// Decodes and checks one header word; frameSize is the data after the 4 header bytes. A
// free-format header (bitrate index 0) takes its length from `freeFormatBytes`, the stream's
// frame length without padding, and is refused while that is unknown.
static bool DecodeHeader(uint32_t h, int streamLayer, int freeFormatBytes, SndHeaderFields* f) {
  if ((h & 0xFFE00000u) != 0xFFE00000u) return false;  // all 11 sync bits
  if (h & (1u << 20)) {
    f->lsf = 1 - int((h >> 19) & 1);
    f->mpeg25 = 0;
  } else {
    if (h & (1u << 19)) return false;  // reserved version
    f->lsf = 1;
    f->mpeg25 = 1;
  }
  f->layer = 4 - int((h >> 17) & 3);
  if (f->layer == 4) return false;
  if (streamLayer != 0 && f->layer != streamLayer) return false;
  f->samplingIndex = int((h >> 10) & 3);
  if (f->samplingIndex == 3) return false;
  f->rateIndex = f->mpeg25 ? f->samplingIndex + 6 : f->samplingIndex + 3 * f->lsf;
  f->crc = (h & (1u << 16)) ? 0 : 1;
  f->bitrateIndex = int((h >> 12) & 15);
  f->padding = int((h >> 9) & 1);
  f->privateBit = int((h >> 8) & 1);
  f->mode = int((h >> 6) & 3);
  f->modeExtension = int((h >> 4) & 3);
  f->copyright = int((h >> 3) & 1);
  f->original = int((h >> 2) & 1);
  f->emphasis = int(h & 3);
  f->channels = f->mode == 3 ? 1 : 2;
  if (f->bitrateIndex == 15) return false;
  int rate = kSndMpegRates[f->rateIndex];
  int size;
  if (f->bitrateIndex == 0) {
    if (freeFormatBytes <= 0) return false;
    // The bitrate the length stands for, reported as a header's bitrate is.
    int slots = f->layer == 1 ? freeFormatBytes / 4 : freeFormatBytes;
    f->bitrate = f->layer == 1 ? slots * rate / 12000 : slots * (rate << (f->layer == 3 ? f->lsf : 0)) / 144000;
    size = freeFormatBytes + f->padding * (f->layer == 1 ? 4 : 1) - 4;
  } else {
    f->bitrate = kBitrates[f->lsf][f->layer - 1][f->bitrateIndex];
    if (f->layer == 1)
      size = (12000 * f->bitrate / rate + f->padding) * 4 - 4;
    else if (f->layer == 2)
      size = 144000 * f->bitrate / rate + f->padding - 4;
    else
      size = 144000 * f->bitrate / (rate << f->lsf) + f->padding - 4;
  }
  if (size < 16 || size > kSndMpegMaxFrameBytes - 4) return false;
  f->frameSize = size;
  return true;
}

static int SamplesPerFrame(const SndHeaderFields& f) {
  if (f.layer == 1) return 384;
  if (f.layer == 2) return 1152;
  return f.lsf ? 576 : 1152;
}

static uint32_t HeaderWord(const uint8_t header[4]) {
  return (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3];
}

bool SndMpegPeekStreamHeader(const uint8_t header[4], int layer, int freeFormatBytes,
                             SndMpegFrameInfo* info) {
  SndHeaderFields f;
  if (!DecodeHeader(HeaderWord(header), layer, freeFormatBytes, &f)) return false;
  if (info) {
    info->sampleRate = kSndMpegRates[f.rateIndex];
    info->channels = f.channels;
    info->layer = f.layer;
    info->frameBytes = f.frameSize + 4;
    info->samplesPerFrame = SamplesPerFrame(f);
    info->bitrate = f.bitrate;
    info->freeFormat = f.bitrateIndex == 0;
  }
  return true;
}

bool SndMpegPeekHeader(const SndMpegDecoder* decoder, const uint8_t header[4],
                       SndMpegFrameInfo* info) {
  return SndMpegPeekStreamHeader(header, decoder ? decoder->streamLayer : 0,
                                 decoder ? decoder->freeFormatBytes : 0, info);
}

// The fields two headers of one free-format stream share: sync, version, layer, bitrate index
// (0) and sampling frequency. The protection bit, padding and mode may change from frame to frame.
static bool SameFreeFormatStream(uint32_t a, uint32_t b) { return ((a ^ b) & 0xFFFEFC00u) == 0; }

int SndMpegMeasureFreeFormat(const uint8_t* data, int available) {
  if (available < 4) return 0;
  uint32_t first = HeaderWord(data);
  SndHeaderFields f;
  // Any length lets the header's other fields be checked; a free-format header only.
  if (!DecodeHeader(first, 0, 64, &f) || f.bitrateIndex != 0) return 0;
  const int paddingBytes = f.layer == 1 ? 4 : 1;
  for (int at = 20; at + 4 <= available; at++) {
    if (data[at] != 0xFF || !SameFreeFormatStream(first, HeaderWord(data + at))) continue;
    int length = at - f.padding * paddingBytes;
    // A header found inside the frame data by chance rarely has a second one behind it at the
    // same length (give or take the padding byte).
    int next = at + length;
    if (next + 4 > available) return length;
    for (int pad : {0, paddingBytes})
      if (next + pad + 4 <= available && SameFreeFormatStream(first, HeaderWord(data + next + pad))) return length;
  }
  return 0;
}

void SndMpegSetFreeFormat(SndMpegDecoder* decoder, int frameBytes) { decoder->freeFormatBytes = frameBytes; }

// Layer II allocation table: 0-3 the tables of ISO/IEC 11172-3 Annex B (B.2a-d), 4 the table
// of ISO/IEC 13818-3 for the lower sampling frequencies.
static void ChooseLayer2Table(SndMpegDecoder* d) {
  static const int kLimits[5] = {27, 30, 8, 12, 30};
  int table;
  if (d->lsf) {
    table = 4;
  } else if (d->bitrateIndex == 0) {
    // The standard gives free format the table of the highest bitrates at each frequency (as
    // twolame writes it; mpg123 reads such frames with another table and runs out of bits).
    table = kSndMpegRates[d->rateIndex] == 48000 ? 0 : 1;
  } else {
    int perChannel = kBitrates[0][1][d->bitrateIndex] / d->channels;
    int rate = kSndMpegRates[d->rateIndex];
    if ((rate == 48000 && perChannel >= 56) || (perChannel >= 56 && perChannel <= 80))
      table = 0;
    else if (rate != 48000 && perChannel >= 96)
      table = 1;
    else if (rate != 32000 && perChannel <= 48)
      table = 2;
    else
      table = 3;
  }
  d->allocTable = table;
  d->sbLimit = kLimits[table];
}

bool SndMpegParseHeader(SndMpegDecoder* d, const uint8_t header[4], int* sampleRate,
                        int* channels, int* frameSize) {
  uint32_t h = HeaderWord(header);
  SndHeaderFields f;
  if (!DecodeHeader(h, d->streamLayer, d->freeFormatBytes, &f)) {
    d->frameSize = 0;  // a refused header leaves nothing pending
    return false;
  }
  d->header = h;
  d->lsf = f.lsf;
  d->mpeg25 = f.mpeg25;
  d->layer = f.layer;
  d->crc = f.crc;
  d->bitrateIndex = f.bitrateIndex;
  d->samplingIndex = f.samplingIndex;
  d->rateIndex = f.rateIndex;
  d->padding = f.padding;
  d->privateBit = f.privateBit;
  d->mode = f.mode;
  d->modeExtension = f.modeExtension;
  d->copyright = f.copyright;
  d->original = f.original;
  d->emphasis = f.emphasis;
  d->channels = f.channels;
  d->frameSize = f.frameSize;
  if (d->streamLayer == 0) d->streamLayer = f.layer;
  if (f.layer == 2) ChooseLayer2Table(d);
  if (f.layer != 3) {
    int limit = f.layer == 2 ? d->sbLimit : 32;
    d->jointBound = f.mode == 1 ? f.modeExtension * 4 + 4 : limit;
    if (d->jointBound > limit) d->jointBound = limit;
  }
  if (sampleRate) *sampleRate = kSndMpegRates[f.rateIndex];
  if (channels) *channels = f.channels;
  if (frameSize) *frameSize = f.frameSize;
  return true;
}

bool SndMpegDecodeFrame(SndMpegDecoder* d, const uint8_t* frame, int available, int16_t* output,
                        int* bytes) {
  if (bytes) *bytes = 0;
  if (available < 4) return false;
  if (d->frameSize == 0 && !SndMpegParseHeader(d, frame, nullptr, nullptr, nullptr))
    return false;
  int size = d->frameSize;
  d->frameSize = 0;  // the next call parses a new header, whatever happens here
  if (available < size + 4) return false;
  uint8_t* data = d->store + 512;
  std::memcpy(data, frame + 4, size_t(size));
  std::memset(data + size, 0, kSndStorePadding);
  SndBits bits{data, 0, size_t(size) * 8};
  if (d->crc) bits.pos += 16;
  int written = 0;
  bool ok;
  if (d->layer == 1)
    ok = SndDecodeLayer1(d, &bits, output, &written);
  else if (d->layer == 2)
    ok = SndDecodeLayer2(d, &bits, output, &written);
  else
    ok = SndDecodeLayer3(d, &bits, output, &written);
  d->previousFrameSize = size;
  if (bytes) *bytes = written;
  return ok;
}

static uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The Xing frame sits where a layer III frame's main data would start (after the side
// information); its fields follow its flags in order. LAME's extension comes after them: a
// 9-byte encoder name (a zero first byte: no extension, as mpg123 reads it), then at byte 21 the
// delay and padding, 12 bits each.
bool SndMpegReadTagFrame(const uint8_t* frame, int available, SndMpegTagFrame* tag) {
  *tag = SndMpegTagFrame{};
  if (available < 4) return false;
  SndHeaderFields f;
  // A free-format tag frame is read within what the caller gives.
  int freeBytes = std::min(available, kSndMpegMaxFrameBytes - 4);
  if (!DecodeHeader(HeaderWord(frame), 0, freeBytes, &f) || f.layer != 3) return false;
  const int end = std::min(available, f.frameSize + 4);
  int side = f.lsf ? (f.channels == 1 ? 9 : 17) : (f.channels == 1 ? 17 : 32);
  int at = 4 + side + (f.crc ? 2 : 0);
  if (at + 4 <= end && (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0)) {
    uint32_t flags = at + 8 <= end ? BigEndian32(frame + at + 4) : 0;
    int field = at + 8;
    if ((flags & 1) && field + 4 <= end) tag->frames = BigEndian32(frame + field);
    static const int kFieldBytes[4] = {4, 4, 100, 4};  // frames, bytes, seek table, quality
    for (int bit = 0; bit < 4; bit++)
      if (flags & (1u << bit)) field += kFieldBytes[bit];
    tag->encoderGaps = (flags & 1) && tag->frames > 0;
    if (field + 24 <= end && frame[field] != 0) {
      uint32_t gaps = uint32_t(frame[field + 21]) << 16 | uint32_t(frame[field + 22]) << 8 | frame[field + 23];
      tag->delay = int(gaps >> 12);
      tag->padding = int(gaps & 0xFFF);
    }
    return true;
  }
  if (end < 40 || std::memcmp(frame + 36, "VBRI", 4) != 0) return false;
  if (end >= 36 + 18) tag->frames = BigEndian32(frame + 36 + 14);
  return true;
}

bool SndMpegIsTagFrame(const uint8_t* frame, int available) {
  SndMpegTagFrame tag;
  return SndMpegReadTagFrame(frame, available, &tag);
}

void SndMpegReset(SndMpegDecoder* d) {
  d->frameSize = 0;
  d->previousFrameSize = -1;
  d->reservoirBytes = 0;
  d->synthNewest = 0;
  std::memset(d->synthVectors, 0, sizeof d->synthVectors);
  std::memset(d->overlap, 0, sizeof d->overlap);
}

SndMpegDecoder* SndMpegCreate() {
  SndInitMpegTables();
  auto* d = static_cast<SndMpegDecoder*>(std::calloc(1, sizeof(SndMpegDecoder)));
  if (!d) return nullptr;
  SndMpegReset(d);
  return d;
}

void SndMpegFree(SndMpegDecoder* decoder) { std::free(decoder); }
