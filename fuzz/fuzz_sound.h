// Shared by the fuzz targets that load sound files: the sound library started once, on the
// no-sound output with the stepped clock (no threads), so a load can make its samples.
#pragma once
#include "sound/sound.h"

inline bool StartFuzzSoundLibrary() {
  static const bool started = [] {
    SndUseSteppedClock(true);
    SndSelectOutput(0);
    return SndStartup(44100, 8, 0);
  }();
  return started;
}
