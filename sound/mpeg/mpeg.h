// The MPEG audio decoder of the sound library (layers I, II and III of MPEG-1, MPEG-2 and
// MPEG-2.5): frame headers in, 16-bit PCM out. Used by the MP3 loader and the streams.
#pragma once
#include <cstdint>
#include <vector>

#include "sound/sound.h"

struct SndMpegDecoder;

// What one header says; filled by SndMpegParseHeader.
struct SndMpegFrameInfo {
  int sampleRate;     // Hz
  int channels;       // 1 or 2
  int layer;          // 1, 2 or 3
  int frameBytes;     // the whole frame, header included
  int samplesPerFrame;  // sample frames the frame decodes to (384, 576 or 1152)
  int bitrate;        // kbit/s (for free format, from the frame's length)
  bool freeFormat;    // the header names no bitrate; the stream's frame length gives it
};

enum : int {
  // Header and the largest frame data we accept: layer II at 8 kHz and 160 kbit/s with padding
  // (2881 bytes) is the largest frame a bitrate in a header names; free-format frames up to it.
  kSndMpegMaxFrameBytes = 2884,
  kSndMpegMaxOutputBytes = 4608,   // 1152 stereo 16-bit sample frames
  kSndMpegDecoderDelay = 529,      // samples the synthesis filterbank delays the sound by (layer III)
};

// Builds the process-wide tables (synthesis window, layer tables); safe to call again.
void SndInitMpegTables();
// The loader and the streams: one decoder per open file or stream.
SndMpegDecoder* SndMpegCreate();
void SndMpegFree(SndMpegDecoder* decoder);
// Forgets the bit reservoir and the filter history, after a seek; the stream layer stays.
void SndMpegReset(SndMpegDecoder* decoder);
// Reads a 4-byte frame header without touching the decoder's state: false when the bytes are
// no header this decoder takes (sync, layer, rates, size; free format before its frame length
// is known).
bool SndMpegPeekHeader(const SndMpegDecoder* decoder, const uint8_t header[4],
                       SndMpegFrameInfo* info);
// The same for a stream known by its layer (0: any) and its free-format frame length (0: none).
bool SndMpegPeekStreamHeader(const uint8_t header[4], int layer, int freeFormatBytes,
                             SndMpegFrameInfo* info);
// A free-format stream's frames all have one length (plus the padding byte some carry), found as
// the distance from the header at `data` to the next header of the same stream, confirmed by one
// more; 0 when no such header follows within `available` bytes. The length includes the header
// and may be larger than the decoder takes (kSndMpegMaxFrameBytes).
int SndMpegMeasureFreeFormat(const uint8_t* data, int available);
// The probe and the readers give each decoder of a free-format stream its frame length.
void SndMpegSetFreeFormat(SndMpegDecoder* decoder, int frameBytes);
// Parses the header into the decoder (the first accepted header fixes the stream's layer).
bool SndMpegParseHeader(SndMpegDecoder* decoder, const uint8_t header[4], int* sampleRate,
                        int* channels, int* frameSize);
// Decodes the frame at `frame` (header included; `available` bytes readable) into `output`
// (room for kSndMpegMaxOutputBytes); *bytes gets the bytes written. False: nothing written.
bool SndMpegDecodeFrame(SndMpegDecoder* decoder, const uint8_t* frame, int available,
                        int16_t* output, int* bytes);
// What the frame an encoder writes first says about the stream ("Xing", "Info" or "VBRI"): it
// holds no audio, and players skip it. LAME's extension of the Xing frame adds the samples the
// encoder put before the sound (delay) and after it (padding).
struct SndMpegTagFrame {
  int64_t frames = 0;      // audio frames after the tag frame; 0 when it gives none
  bool encoderGaps = false;  // an Xing/Info frame count: the stream is trimmed as mpg123 does
  int delay = 0, padding = 0;  // sample frames, from LAME's extension (0 without it)
};
bool SndMpegReadTagFrame(const uint8_t* frame, int available, SndMpegTagFrame* tag);
bool SndMpegIsTagFrame(const uint8_t* frame, int available);
// The synthesis window, 512 coefficients in the standard's order and scale (tests).
const float* SndMpegSynthesisWindow();

// --- MPEG audio files through the file layer (sound/mpeg/loader.cpp) ---
struct SndSyncPoint;
struct SndMpegProbe {
  int64_t dataStart = 0;        // the first frame (after tags and junk, or in a RIFF "data" chunk)
  int64_t dataLength = 0;       // bytes from there to the end of the MPEG data
  int64_t firstAudioFrame = 0;  // past the encoder's tag frame when there is one
  int frequency = 0, channels = 0, layer = 0;
  int frameBytes = 0;           // of the first frame, header included
  int freeFormatBytes = 0;      // a free-format stream's frame length (0: bitrates in the headers)
  int samplesPerFrame = 0;      // sample frames one frame decodes to
  int bytesPerFrame = 0;        // decoded bytes of one frame
  int64_t frames = 0;           // audio frames: counted, from the tag frame, or estimated
  // The encoder's gaps, as mpg123 leaves them out, in sample frames of the decoded stream: the
  // first `skipStart` (the encoder's delay and the decoder's own) and those from `paddingFrom`
  // to `paddingTo` (the encoder's padding) are not played. No tag frame: nothing is left out.
  int64_t skipStart = 0, paddingFrom = 0, paddingTo = 0;
  int64_t samples = 0;          // sample frames played
  int64_t decodedBytes = 0;     // bytes of 16-bit PCM played: samples x channels x 2
  double lengthMs = 0;
  bool counted = false;
};
// Finds the first frame (within 65536 bytes of the data start, confirmed by the next header),
// the encoder's gaps and the length; counts every frame when asked or when `table` is given
// (frame offsets). False with error 10 when the file holds no MPEG audio; where the file shows
// it meant to (an ID3 tag, a RIFF file of MPEG format, free-format frames), the reason is noted.
bool SndProbeMpeg(SndFile* file, bool countFrames, SndMpegProbe* probe, std::vector<int64_t>* table,
                  std::vector<SndSyncPoint>* syncPoints);
// Counts the frames from the first audio frame to the first bad header or the data's end.
int64_t SndScanMpegFrames(SndFile* file, const SndMpegProbe& probe, std::vector<int64_t>* table);
// A decoder for the probed stream (its free-format frame length set); null without memory.
SndMpegDecoder* SndMpegCreateFor(const SndMpegProbe& probe);
// Sample frames played before decoded sample frame `decoded` (the encoder's gaps left out).
int64_t SndMpegPlayedBefore(const SndMpegProbe& probe, int64_t decoded);
// The decoded sample frame heard as played sample frame `played`.
int64_t SndMpegDecodedAt(const SndMpegProbe& probe, int64_t played);
// Of `count` sample frames decoded from decoded sample frame `first`, keeps those that are
// played and are not before decoded frame `from` (a seek's target), moved to the front of
// `pcm`; returns how many.
int SndMpegKeepPlayed(const SndMpegProbe& probe, int64_t first, int16_t* pcm, int count, int64_t from);

// Frame-by-frame decoding with a seek by time.
struct SndMpegReader {
  SndFile* file = nullptr;
  SndMpegProbe probe;
  std::vector<int64_t> offsets;  // of every audio frame
  SndMpegDecoder* decoder = nullptr;
  size_t next = 0;               // the frame the next read decodes
  int64_t from = 0;              // decoded sample frames before this one are dropped (a seek)
};
// Probes and counts the file; false (error 10, the reason noted) when it holds nothing to play.
bool SndMpegOpenReader(SndMpegReader* reader, SndFile* file);
void SndMpegCloseReader(SndMpegReader* reader);
int SndMpegReadFrame(SndMpegReader* reader, int16_t* out);  // bytes written, 0 at the end
// Every seek, before decoding resumes at audio frame `frame`: resets the decoder, then decodes
// and drops the frames before it that refill the bit reservoir and the filter history, so the
// frame sounds as in a decode from the start.
void SndMpegPrimeBefore(SndMpegReader* reader, size_t frame);
bool SndMpegSeekTime(SndMpegReader* reader, double ms);
