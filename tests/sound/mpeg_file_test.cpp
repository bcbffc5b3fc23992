// MP3 files through the file layer: loading into samples (from disk and memory, past ID3 tags,
// inside RIFF), the length and time with and without counting, and seeking by time, checked
// against what mpg123 plays of the same files (the encoder's gaps left out).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "sound/stream.h"
#include "tests/sound/mpeg_test_util.h"
#include "tests/sound/sound_test_util.h"
#include "tests/whole_file.h"

namespace {

class MpegFiles : public SteppedSound {
 protected:
  // Encodes the test signal with `command` ("lame --quiet -b 128" and the like).
  std::string Encode(const std::string& command, int rate, int channels, const std::string& name) {
    std::string wav = folder_.Path("in.wav"), out = folder_.Path(name);
    WriteTestWav(wav, rate, channels, 2.5);
    std::string line = command + " " + wav + " " + out + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return out;
  }
  MpegTempFolder folder_;
};

std::vector<int16_t> SampleData(SndSample* sample) {
  uint32_t bytes = SndGetSampleLength(sample) * SndFrameBytes(sample);
  void *first, *second;
  uint32_t firstLength, secondLength;
  EXPECT_TRUE(SndLockSample(sample, 0, int(bytes), &first, &second, &firstLength, &secondLength));
  std::vector<int16_t> pcm(bytes / 2);
  std::memcpy(pcm.data(), first, bytes);
  SndUnlockSample(sample, first, second, firstLength, secondLength);
  return pcm;
}

struct LoadCase {
  const char* name;
  const char* command;
  int rate, channels;
};

// The length table: each file loads to as many sample frames as mpg123 plays of it (LAME's tag
// gives the encoder's delay and padding, which are left out), and to the same sound.
TEST_F(MpegFiles, LoadIntoSamplesLikeTheReferenceDecoder) {
  const LoadCase cases[] = {
      {"cbr.mp3", "lame --quiet -b 128", 44100, 2},
      {"vbr.mp3", "lame --quiet -V 4", 44100, 2},
      {"mono.mp3", "lame --quiet -m m -b 64", 22050, 1},
      {"vbr_mono.mp3", "lame --quiet -m m -V 6", 22050, 1},
      // 576 samples a frame: the delay takes the whole first frame and part of the second.
      {"mpeg25.mp3", "lame --quiet -m m -b 32", 8000, 1},
      {"untagged.mp3", "lame --quiet -t -b 128", 44100, 2},  // no tag: nothing is left out
      {"free.mp3", "lame --quiet --freeformat -b 640", 44100, 2},  // frames of 2090 bytes
      {"layer2.mp2", "twolame --quiet -b 192", 48000, 2},
  };
  for (const LoadCase& c : cases) {
    std::string path = Encode(c.command, c.rate, c.channels, c.name);
    std::vector<int16_t> reference = ReferencePlay(path, folder_);
    ASSERT_FALSE(reference.empty()) << c.name;
    SndSample* sample = SndLoadSample(-1, path.c_str(), 0, 0);
    ASSERT_NE(sample, nullptr) << c.name << " error " << SndGetError() << ": " << SndLoadProblem();
    uint32_t mode = SndGetSampleMode(sample);
    EXPECT_TRUE(mode & kSnd16Bits) << c.name;
    EXPECT_TRUE(mode & (c.channels == 2 ? kSndStereo : kSndMono)) << c.name;
    int frequency = 0, volume, pan, priority;
    SndGetSampleDefaults(sample, &frequency, &volume, &pan, &priority);
    EXPECT_EQ(frequency, c.rate) << c.name;
    EXPECT_EQ(SndGetSampleLength(sample), reference.size() / size_t(c.channels)) << c.name;
    EXPECT_GE(SignalToNoise(SampleData(sample), reference), 60.0) << c.name;
    SndFreeSample(sample);
  }
}

// Free-format layer II: a fixed-bitrate stream whose headers are rewritten to free format (its
// frames keep their lengths, the padding byte included) plays as mpg123 plays the original; and
// twolame's own free-format frames at 128 kbit/s and 44.1 kHz, which take the allocation table the
// standard gives free format there (30 subbands, not the 27 of that bitrate), all decode. mpg123
// reads those with the bitrate's table and runs out of bits, so it is no reference for them.
TEST_F(MpegFiles, FreeFormatLayer2) {
  std::string fixed = Encode("twolame --quiet -b 192", 44100, 2, "fixed.mp2");
  std::vector<int16_t> reference = ReferencePlay(fixed, folder_);
  std::vector<uint8_t> bytes = ReadAllBytes(fixed);
  for (size_t at = 0; at + 4 <= bytes.size();) {
    SndMpegFrameInfo info;
    ASSERT_TRUE(SndMpegPeekHeader(nullptr, &bytes[at], &info));
    bytes[at + 2] &= 0x0F;  // bitrate index 0
    at += size_t(info.frameBytes);
  }
  SndSample* sample = SndLoadSample(-1, bytes.data(), kSndMemoryImage, int(bytes.size()));
  ASSERT_NE(sample, nullptr) << SndGetError() << ": " << SndLoadProblem();
  EXPECT_EQ(SndGetSampleLength(sample), reference.size() / 2);
  EXPECT_GE(SignalToNoise(SampleData(sample), reference), 60.0);
  SndFreeSample(sample);

  std::string free = Encode("twolame --quiet --freeformat -b 128", 44100, 2, "free.mp2");
  SndFile* file = SndFileOpen(free.c_str(), kSndFileDisk, 0);
  SndMpegReader reader;
  ASSERT_TRUE(SndMpegOpenReader(&reader, file)) << SndLoadProblem();
  EXPECT_EQ(reader.probe.freeFormatBytes, 417);
  std::vector<uint8_t> frame(kSndMpegMaxFrameBytes);
  std::vector<int16_t> pcm(kSndMpegMaxOutputBytes / 2);
  int failures = 0;
  for (int64_t at : reader.offsets) {
    ASSERT_TRUE(SndFileReadAt(file, at, frame.data(), 417));
    int written = 0;
    if (!SndMpegDecodeFrame(reader.decoder, frame.data(), 417, pcm.data(), &written)) failures++;
  }
  EXPECT_GT(reader.offsets.size(), 90u);
  EXPECT_EQ(failures, 0);
  SndMpegCloseReader(&reader);
  SndFileClose(file);
}

TEST_F(MpegFiles, LoadFromMemoryPastAnId3TagAndInsideRiff) {
  std::string path = Encode("lame --quiet -b 96", 44100, 2, "plain.mp3");
  std::vector<uint8_t> mp3 = ReadAllBytes(path);
  std::vector<int16_t> reference = ReferencePlay(path, folder_);
  // An ID3v2 tag of 1000 bytes: the first frame is found at byte 1010.
  std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x07, 0x68};
  tagged.resize(1010, 0);
  tagged.insert(tagged.end(), mp3.begin(), mp3.end());
  SndFile* file = SndFileOpen(tagged.data(), kSndFileMemory, int64_t(tagged.size()));
  SndMpegProbe probe;
  ASSERT_TRUE(SndProbeMpeg(file, false, &probe, nullptr, nullptr));
  EXPECT_EQ(probe.dataStart, 1010);
  SndFileClose(file);
  // The same frames as the "data" chunk of a RIFF file of format 0x55.
  std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                               0x55, 0, 2, 0, 0x44, 0xAC, 0, 0, 0, 0x2E, 0, 0, 1, 0, 0, 0, 'd', 'a', 't', 'a'};
  for (int k = 0; k < 4; k++) riff.push_back(uint8_t(mp3.size() >> (8 * k)));
  riff.insert(riff.end(), mp3.begin(), mp3.end());
  for (int k = 0; k < 4; k++) riff[4 + size_t(k)] = uint8_t((riff.size() - 8) >> (8 * k));
  for (const std::vector<uint8_t>* image : {&tagged, &riff}) {
    SndSample* sample = SndLoadSample(-1, image->data(), kSndMemoryImage, int(image->size()));
    ASSERT_NE(sample, nullptr) << SndGetError();
    EXPECT_EQ(SndGetSampleLength(sample), reference.size() / 2);
    EXPECT_GE(SignalToNoise(SampleData(sample), reference), 60.0);
    SndFreeSample(sample);
  }
}

TEST_F(MpegFiles, LengthAndTimeWithAndWithoutCounting) {
  struct Case {
    const char* name;
    const char* command;
    bool exactWithoutCount;  // a tag frame gives the count; else an estimate within a frame
  } cases[] = {
      {"vbr.mp3", "lame --quiet -V 2", true},
      {"cbr_untagged.mp3", "lame --quiet -t -b 320", false},
      {"layer2.mp2", "twolame --quiet -b 160", false},
  };
  for (const Case& c : cases) {
    std::string path = Encode(c.command, 44100, 2, c.name);
    size_t referenceFrames = ReferencePlay(path, folder_).size() / 2;
    SndFile* file = SndFileOpen(path.c_str(), kSndFileDisk, 0);
    ASSERT_NE(file, nullptr);
    SndMpegProbe counted, quick;
    ASSERT_TRUE(SndProbeMpeg(file, true, &counted, nullptr, nullptr));
    ASSERT_TRUE(SndProbeMpeg(file, false, &quick, nullptr, nullptr));
    SndFileClose(file);
    EXPECT_EQ(counted.samples, int64_t(referenceFrames)) << c.name;
    EXPECT_EQ(counted.decodedBytes, int64_t(referenceFrames) * 4) << c.name;
    // Milliseconds from the sample count, not whole seconds.
    EXPECT_NEAR(counted.lengthMs, referenceFrames * 1000.0 / 44100, 0.01) << c.name;
    if (c.exactWithoutCount)
      EXPECT_EQ(quick.samples, counted.samples) << c.name;
    else
      EXPECT_NEAR(double(quick.frames), double(counted.frames), 1.0) << c.name;
  }
}

TEST_F(MpegFiles, SeekByTimeResumesAtThatSample) {
  std::string path = Encode("lame --quiet -V 2", 44100, 2, "vbr.mp3");
  std::vector<int16_t> reference = ReferencePlay(path, folder_);
  SndFile* file = SndFileOpen(path.c_str(), kSndFileDisk, 0);
  SndMpegReader reader;
  ASSERT_TRUE(SndMpegOpenReader(&reader, file));
  for (double ms : {1234.5, 26.1, 0.0, 2000.0}) {
    ASSERT_TRUE(SndMpegSeekTime(&reader, ms));
    size_t at = size_t(std::llround(ms * 44100 / 1000)) * 2;
    std::vector<int16_t> played, pcm(kSndMpegMaxOutputBytes / 2);
    for (int bytes; (bytes = SndMpegReadFrame(&reader, pcm.data())) > 0;)
      played.insert(played.end(), pcm.begin(), pcm.begin() + bytes / 2);
    ASSERT_EQ(played.size(), reference.size() - at) << ms;
    std::vector<int16_t> expected(reference.begin() + long(at), reference.end());
    EXPECT_GE(SignalToNoise(played, expected), 60.0) << ms;
  }
  EXPECT_TRUE(SndMpegSeekTime(&reader, 60000.0));  // past the end: nothing more to play
  int16_t pcm[kSndMpegMaxOutputBytes / 2];
  EXPECT_EQ(SndMpegReadFrame(&reader, pcm), 0);
  SndMpegCloseReader(&reader);
  SndFileClose(file);
}

std::vector<uint8_t> Id3Tag(int size) {
  std::vector<uint8_t> tag(10 + size_t(size), 0);
  const uint8_t header[10] = {'I', 'D', '3', 3, 0, 0, uint8_t(size >> 21 & 127), uint8_t(size >> 14 & 127),
                              uint8_t(size >> 7 & 127), uint8_t(size & 127)};
  std::copy(std::begin(header), std::end(header), tag.begin());
  return tag;
}

std::vector<uint8_t> Junk(size_t bytes, bool withFF) {
  std::mt19937 random{uint32_t(bytes)};
  std::vector<uint8_t> junk(bytes);
  for (uint8_t& b : junk) b = uint8_t(random() % (withFF ? 256 : 0xF0));
  return junk;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Where the sound starts, and what is refused and why: each file loads as mpg123 plays it (and
// opens as a stream), or both refuse it, or (where we take fewer files than mpg123) ours says why.
TEST_F(MpegFiles, FirstFrameAndRefusalsAsMpg123) {
  const std::vector<uint8_t> plain = ReadAllBytes(Encode("lame --quiet -t -b 128", 44100, 2, "plain.mp3"));
  const std::vector<uint8_t> tagged = ReadAllBytes(Encode("lame --quiet -b 128", 44100, 2, "tagged.mp3"));
  const std::vector<uint8_t> free = ReadAllBytes(Encode("lame --quiet --freeformat -b 256", 44100, 2, "free.mp3"));
  SndMpegFrameInfo first;
  ASSERT_TRUE(SndMpegPeekHeader(nullptr, tagged.data(), &first));
  const std::vector<uint8_t> tagFrameOnly(tagged.begin(), tagged.begin() + first.frameBytes);
  std::vector<uint8_t> falseHeader = Junk(1000, false);
  const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x00};  // a frame of 417 bytes that no header follows
  std::copy(header, header + 4, falseHeader.begin() + 100);
  std::vector<uint8_t> hugeFree;  // free-format frames of 3004 bytes
  for (int f = 0; f < 6; f++) {
    hugeFree.insert(hugeFree.end(), {0xFF, 0xFB, 0x00, 0xC0});
    hugeFree.resize(hugeFree.size() + 3000, 0);
  }
  std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                               0x55, 0, 2, 0, 0x44, 0xAC, 0, 0, 0, 0x2E, 0, 0, 1, 0, 0, 0, 'd', 'a', 't', 'a',
                               0xE8, 0x03, 0, 0};
  riff = Join({riff, Junk(1000, false)});
  enum Outcome { kPlays, kBothRefuse, kWeRefuse };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    Outcome outcome;
    const char* why;  // the reason a refusal names
  } cases[] = {
      {"300 bytes of junk", Join({Junk(300, true), plain}), kPlays, nullptr},
      {"junk with a header no frame follows", Join({falseHeader, plain}), kPlays, nullptr},
      {"an ID3 tag, then 5000 zero bytes", Join({Id3Tag(100), std::vector<uint8_t>(5000), plain}), kPlays, nullptr},
      {"an ID3 tag, then the most zero bytes passed over",
       Join({Id3Tag(100), std::vector<uint8_t>(65535), tagged}), kPlays, nullptr},
      {"free format behind junk", Join({Junk(1000, true), free}), kPlays, nullptr},
      {"a tagged file cut short (its end is kept)", std::vector<uint8_t>(tagged.begin(), tagged.begin() + 20000), kPlays,
       nullptr},
      {"two tagged files joined (the first one's padding is left out)", Join({tagged, tagged}), kPlays, nullptr},
      {"an ID3 tag, then 65536 zero bytes", Join({Id3Tag(100), std::vector<uint8_t>(65536), plain}), kBothRefuse,
       "an ID3 tag of 110 bytes followed by no MPEG audio frame within 65536 bytes"},
      {"70000 bytes of junk", Join({Junk(70000, false), plain}), kBothRefuse, "neither a WAV nor an MPEG audio file"},
      {"only the encoder's tag frame", tagFrameOnly, kBothRefuse, "MPEG audio with no audio frames"},
      {"free format that no second header measures", Join({{0xFF, 0xFB, 0x00, 0xC0}, Junk(20000, false)}), kBothRefuse,
       "free-format MPEG audio whose frame length could not be found"},
      {"free-format frames larger than the decoder takes", hugeFree, kWeRefuse,
       "free-format MPEG audio frames of 3004 bytes (at most 2884 are decoded)"},
      {"RIFF of MPEG format with no frame in its data", riff, kWeRefuse,
       "a RIFF data chunk with no MPEG audio frame within 65536 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = folder_.Path("case.mp3");
    WriteBytes(path, c.bytes);
    std::vector<int16_t> reference = c.outcome == kWeRefuse ? std::vector<int16_t>{} : ReferencePlay(path, folder_);
    SndSample* sample = SndLoadSample(-1, c.bytes.data(), kSndMemoryImage, int(c.bytes.size()));
    SndStream* stream = SndStreamOpen(reinterpret_cast<const char*>(c.bytes.data()), kSndMemoryImage, int(c.bytes.size()));
    if (c.outcome == kPlays) {
      EXPECT_FALSE(reference.empty());
      EXPECT_NE(sample, nullptr) << SndLoadProblem();
      EXPECT_NE(stream, nullptr);
      if (sample) {
        EXPECT_EQ(SndGetSampleLength(sample), reference.size() / 2);
        EXPECT_GE(SignalToNoise(SampleData(sample), reference), 60.0);
      }
    } else {
      if (c.outcome == kBothRefuse) {
        EXPECT_TRUE(reference.empty()) << reference.size();
      }
      EXPECT_EQ(sample, nullptr);
      EXPECT_EQ(stream, nullptr);
      EXPECT_EQ(SndGetError(), kSndErrFileFormat);
      EXPECT_EQ(SndLoadProblem(), c.why);
    }
    if (sample) SndFreeSample(sample);
    if (stream) SndStreamClose(stream);
  }
}

TEST_F(MpegFiles, CutAndForeignFiles) {
  std::string path = Encode("twolame --quiet -b 384", 32000, 2, "big.mp2");
  std::vector<uint8_t> mp2 = ReadAllBytes(path);
  // Cut inside its last frame: the whole frames before it load.
  std::vector<uint8_t> cut(mp2.begin(), mp2.end() - 700);
  SndSample* sample = SndLoadSample(-1, cut.data(), kSndMemoryImage, int(cut.size()));
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(SndGetSampleLength(sample), uint32_t(cut.size() / 1728) * 1152);
  SndFreeSample(sample);
  // Bytes that hold no frame are not MPEG audio.
  std::vector<uint8_t> noise(4000);
  std::mt19937 random(4);
  for (uint8_t& b : noise) b = uint8_t(random() % 0xF0);  // no 0xFF byte anywhere
  EXPECT_EQ(SndLoadSample(-1, noise.data(), kSndMemoryImage, int(noise.size())), nullptr);
  EXPECT_EQ(SndGetError(), kSndErrFileFormat);
}

}  // namespace
