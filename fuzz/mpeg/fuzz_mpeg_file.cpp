// Feeds arbitrary bytes to the MP3 loader as a memory image: the search for the first frame past
// tags and junk, free-format measuring, the tag frame with LAME's delay and padding, the whole-file
// load with its gaps left out, and the frame reader with a seek. It must fail cleanly or load,
// never read past the image. The seeds (tagged, free-format, layer II, 8 kHz mono, a file behind
// an ID3 tag and junk) are made by lame and twolame at start-up when they are installed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_corpus.h"
#include "fuzz/fuzz_sound.h"
#include "sound/mpeg/mpeg.h"
#include "sound/sound_local.h"

namespace {
char gScratch[] = "/tmp/qv-fuzz-mpeg-file-XXXXXX";
char gSeeds[] = "/tmp/qv-fuzz-mpeg-file-seeds-XXXXXX";
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (mkdtemp(gSeeds) == nullptr) return 0;
  const std::string folder = gSeeds;
  const std::string stereo = folder + "/stereo.wav", mono = folder + "/mono.wav";
  std::string command = "sox -n -r 44100 -c 2 -b 16 '" + stereo + "' synth 0.1 sine 300-2000 2>/dev/null && " +
                        "sox -n -r 8000 -c 1 -b 16 '" + mono + "' synth 0.2 sine 200-1000 2>/dev/null";
  if (std::system(command.c_str()) == 0) {
    const char* encodings[][3] = {{"lame --quiet -b 128", "stereo", "tagged.mp3"},
                                  {"lame --quiet --freeformat -b 400", "stereo", "free.mp3"},
                                  {"lame --quiet -V 6", "mono", "mono8k.mp3"},
                                  {"twolame --quiet -b 192", "stereo", "layer2.mp2"}};
    for (const auto& e : encodings) {
      command = std::string(e[0]) + " '" + folder + "/" + e[1] + ".wav' '" + folder + "/" + e[2] + "' 2>/dev/null";
      if (std::system(command.c_str()) != 0) {}
    }
    // An ID3 tag of 16 bytes, zero padding and junk before the frames.
    command = "(printf 'ID3\\003\\000\\000\\000\\000\\000\\020'; head -c 300 /dev/zero; printf 'junk\\377\\373'; cat '" +
              folder + "/tagged.mp3') > '" + folder + "/behind_tag.mp3' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {}
    std::remove(stereo.c_str());
    std::remove(mono.c_str());
  }
  AddSeedCorpus(argc, argv, gScratch, gSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartFuzzSoundLibrary() || size == 0 || size > (1u << 20)) return 0;
  // The image in a buffer of exactly its size, so any read past it is caught.
  std::vector<uint8_t> image(data, data + size);
  SndSample* sample = SndLoadMpegMemory(-1, image.data(), 0, static_cast<int>(image.size()));
  if (sample) SndFreeSample(sample);
  SndFile* file = SndFileOpen(image.data(), kSndFileMemory, static_cast<int64_t>(image.size()));
  SndMpegReader reader;
  if (SndMpegOpenReader(&reader, file)) {
    std::vector<int16_t> pcm(kSndMpegMaxOutputBytes / 2);
    for (int frames = 0; frames < 8 && SndMpegReadFrame(&reader, pcm.data()) > 0; frames++) {}
    SndMpegSeekTime(&reader, reader.probe.lengthMs / 2);
    for (int frames = 0; frames < 8 && SndMpegReadFrame(&reader, pcm.data()) > 0; frames++) {}
  }
  SndMpegCloseReader(&reader);
  SndFileClose(file);
  return 0;
}
