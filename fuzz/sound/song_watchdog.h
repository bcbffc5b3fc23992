// The song fuzz targets' watchdog, kept apart so that the song tests check it too: a row may
// last no longer than the longest speed and delays allow.
#pragma once
#include "sound/songs/songs_local.h"

struct SongRowWatchdog {
  // Speed 255 plus a pattern delay of 15 rows and a fine delay of 15 ticks.
  static const int kMaxTicksPerRow = 255 + 15 * 255 + 15 + 1;
  int ticksInRow = 0;
  // Plays one tick; false when the row has gone on past the longest row. Every row start counts,
  // the same row's too: a row that breaks to itself (D00 in a one-order song) is playing, not
  // stuck.
  bool Tick(SndSong* song) {
    const bool rowStart = song->tick == 0;
    song->update(song);
    if (rowStart) {
      ticksInRow = 0;
      return true;
    }
    return ++ticksInRow <= kMaxTicksPerRow;
  }
};
