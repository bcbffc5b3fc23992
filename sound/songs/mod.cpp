// MOD songs: the loaders for files with 31 samples and a tag that gives the channels (the many
// trackers' tags) and for the first Soundtracker's 15 samples and no tag, and the row and tick
// work of the MOD effects on top of the shared tick engine.
#include <cstdio>
#include <cstdlib>

#include "sound/songs/songs_local.h"

// Where a MOD's parts lie and how its patterns are stored.
struct ModLayout {
  int channels;
  int samples = 31;            // sample headers after the name
  size_t patternsAt = 1084;    // the first pattern
  bool halves = false;         // FLT8: each pattern stored as two 4-channel halves
  bool loopOnly = false;       // Soundtracker: loop starts count bytes, a looped sample is its loop
};

// The tags of the trackers that wrote MODs. False when `tag` is none of them.
static bool LayoutFromTag(const uint8_t tag[4], ModLayout* layout) {
  auto is = [&](const char* t) { return std::memcmp(tag, t, 4) == 0; };
  auto digit = [](uint8_t c) { return c >= '0' && c <= '9' ? c - '0' : -1; };
  int channels = 0;
  if (is("M.K.") || is("M!K!") || is("M&K!") || is("FLT4") || is("FEST") || is("N.T.")) {
    channels = 4;  // ProTracker, NoiseTracker and its clones, Startrekker
  } else if (is("FLT8")) {
    channels = 8;  // Startrekker's 8 channels: two 4-channel patterns make one
    layout->halves = true;
  } else if (is("CD61") || is("CD81")) {
    channels = tag[2] - '0';  // Octalyser
  } else if (tag[0] == 'F' && tag[1] == 'A' && tag[2] == '0' && (tag[3] == '4' || tag[3] == '6' || tag[3] == '8')) {
    channels = tag[3] - '0';  // Digital Tracker: four bytes of its own after the tag
    layout->patternsAt = 1088;
  } else if (tag[0] == 'T' && tag[1] == 'D' && tag[2] == 'Z' && digit(tag[3]) >= 1 && digit(tag[3]) <= 3) {
    channels = digit(tag[3]);  // TakeTracker's 1 to 3 channels
  } else if (digit(tag[0]) >= 1 && tag[1] == 'C' && tag[2] == 'H' && tag[3] == 'N') {
    channels = digit(tag[0]);  // FastTracker's and TakeTracker's 1 to 9 channels
  } else if (tag[2] == 'C' && tag[3] == 'H' && digit(tag[0]) >= 0 && digit(tag[1]) >= 0) {
    channels = digit(tag[0]) * 10 + digit(tag[1]);  // FastTracker 2's 10 to 32 channels
  }
  if (channels < 1 || channels > 32) return false;
  layout->channels = channels;
  return true;
}

// Sample data that starts with "ADPCM" is packed to 4 bits a frame.
static bool IsAdpcm(const ByteCursor& r, size_t at) {
  return at <= r.size && r.size - at >= 5 && std::memcmp(r.data + at, "ADPCM", 5) == 0;
}

// Where the samples' data ends when it starts at `at`: each sample takes its length, or what
// its packed form takes.
static size_t SampleDataEnd(const ByteCursor& r, size_t at, const uint32_t lengths[31]) {
  for (int i = 0; i < 31; i++) {
    if (lengths[i] == 0) continue;
    at += IsAdpcm(r, at) ? 5 + SongAdpcmBytes(lengths[i]) : lengths[i];
  }
  return at;
}

void SndModRow(SndSong* song);
void SndModTick(SndSong* song);
static void SndModUpdate(SndSong* song) { SongTrackerTick(song, SndModRow, SndModTick); }

static bool LoadModLayout(SndSong* song, ByteCursor& r, const ModLayout& layout);

bool SndLoadMod(SndSong* song, ByteCursor& r) {
  uint8_t tag[4];
  r.Seek(1080);
  r.Bytes(tag, 4);
  ModLayout layout;
  if (r.error || !LayoutFromTag(tag, &layout)) return SndFail(kSndErrFileFormat);
  return LoadModLayout(song, r, layout);
}

// Soundtracker's MODs carry no tag: their header is told by what it holds. The names are
// mostly text (some files keep control bytes or accented letters in them), every sample fits a
// MOD's limits, the order list names patterns that lie in the file. Tried after every other
// format, so that no file of another kind is taken for one. A header that is plainly one (text
// names, samples of a MOD's shape) but breaks a limit is refused with that limit.
bool SndLoadSoundtracker(SndSong* song, ByteCursor& r) {
  const size_t kHeader = 600;  // name, 15 samples, length, restart, 128 orders
  if (r.size < kHeader) return SndFail(kSndErrFileFormat);
  int oddNameBytes = 0;  // neither 0 nor printable ASCII
  auto name = [&](size_t n) {
    for (size_t i = 0; i < n; i++) {
      uint8_t c = r.U8();
      if (c != 0 && (c < 32 || c > 126)) oddNameBytes++;
    }
  };
  r.Seek(0);
  name(20);
  char why[96] = "";
  int shapely = 0;  // sample headers within every limit
  bool anySample = false;
  for (int i = 0; i < 15; i++) {
    name(22);
    uint32_t length = r.U16BE();
    int finetune = r.U8(), volume = r.U8();
    r.U16BE();  // the loop start: one past the sample plays the sample unlooped
    r.U16BE();
    anySample = anySample || length > 0;
    const char* broken = length > 32768 ? "length" : finetune > 15 ? "finetune" : volume > 64 ? "volume" : nullptr;
    if (!broken) {
      shapely++;
    } else if (!*why) {
      int value = length > 32768 ? static_cast<int>(length) : finetune > 15 ? finetune : volume;
      int limit = length > 32768 ? 32768 : finetune > 15 ? 15 : 64;
      std::snprintf(why, sizeof why, "Soundtracker MOD sample %d %s %d (at most %d)", i + 1, broken, value, limit);
    }
  }
  int length = r.U8(), highest = 0;
  r.U8();
  for (int i = 0; i < 128; i++) {
    int order = r.U8();
    highest = order > highest ? order : highest;
  }
  // A length of 0 is where a 31-sample MOD (one whose tag is none of the trackers') keeps its
  // 16th sample's name: such a file is not taken for a Soundtracker MOD.
  if (length == 0) return SndFail(kSndErrFileFormat);
  if (!*why && length > 128) std::snprintf(why, sizeof why, "Soundtracker MOD song length %d (1 to 128)", length);
  if (!*why && highest >= 64) std::snprintf(why, sizeof why, "Soundtracker MOD order list names pattern %d (at most 63)", highest);
  const size_t patternsEnd = kHeader + (static_cast<size_t>(highest) + 1) * 1024;
  if (!*why && patternsEnd > r.size) {
    std::snprintf(why, sizeof why, "Soundtracker MOD cut short: %zu bytes, its patterns end at %zu", r.size, patternsEnd);
  }
  if (*why || r.error) {
    bool looksLikeOne = !r.error && oddNameBytes <= 32 && shapely >= 12 && anySample;
    return looksLikeOne ? SongRefuse(kSndErrFileFormat, "%s", why) : SndFail(kSndErrFileFormat);
  }
  // Names of binary data rather than text: not a Soundtracker MOD.
  if (oddNameBytes > 32) return SndFail(kSndErrFileFormat);
  ModLayout layout;
  layout.channels = 4;
  layout.samples = 15;
  layout.patternsAt = kHeader;
  layout.loopOnly = true;
  return LoadModLayout(song, r, layout);
}

static bool LoadModLayout(SndSong* song, ByteCursor& r, const ModLayout& layout) {
  const int channels = layout.channels;
  const size_t ordersAt = 20 + static_cast<size_t>(layout.samples) * 30;
  song->type = kSndSongMod;
  song->masterVolume = 256;
  song->defaultSpeed = 6;
  song->defaultTempo = 125;
  song->initialGlobalVolume = 64;
  song->restart = 0;
  song->channelCount = channels;
  r.Seek(0);
  r.Bytes(song->name, 20);
  if (!SongAllocSamples(song, layout.samples)) return false;
  uint32_t lengths[31] = {}, skipped[31] = {};
  for (int i = 0; i < layout.samples; i++) {
    r.Seek(20 + static_cast<size_t>(i) * 30);
    char name[22];
    r.Bytes(name, 22);
    uint32_t length = r.U16BE() * 2u;
    int finetune = r.U8();
    int volume = r.U8();
    uint32_t loopStart = r.U16BE() * (layout.loopOnly ? 1u : 2u);
    uint32_t loopLength = r.U16BE() * 2u;
    lengths[i] = length;
    // Soundtracker's player starts a looped sample at its loop and never plays what lies before
    // it; the sample kept here begins there.
    if (layout.loopOnly && loopLength > 2 && loopStart < length) {
      skipped[i] = loopStart;
      length -= loopStart;
      loopStart = 0;
    }
    SndSample* s = SongCreateSample(song, i, length, kSndLoopOff | kSnd8Bits | kSndMono);
    if (!s) return false;
    for (int k = 0; k < 22; k++) s->name[k] = name[k] < 32 && name[k] >= 0 ? 0 : name[k];
    s->trackerValues[0] = static_cast<uint32_t>(SndModFinetuneToFrequency(finetune));
    SongSetSampleAttributes(s, volume, 128, false, 64, 0, 0);
    SongSetLoop(s, loopStart, loopLength, kSndLoopNormal, 3);  // a length of 2 is "no loop"
  }
  r.Seek(ordersAt);
  song->length = r.U8();
  r.U8();
  int highest = 0;
  for (int i = 0; i < 128; i++) {
    song->orders[i] = r.U8();
    // FLT8 counts its orders in 4-channel halves: pattern n is stored as halves 2n and 2n + 1.
    if (layout.halves) song->orders[i] /= 2;
    if (song->orders[i] > highest) highest = song->orders[i];
  }
  if (r.error) return SongRefuse(kSndErrFileFormat, "MOD header cut short");
  if (song->length < 1 || song->length > 128) song->length = song->length < 1 ? 1 : 128;
  // Order bytes above 127 are not patterns a MOD can hold; they stop at the last pattern.
  if (highest > 127) return SongRefuse(kSndErrFileFormat, "MOD order list names pattern %d (at most 127)", highest);
  song->patternCount = highest + 1;
  if (!SongAllocPatterns(song, song->patternCount)) return false;
  for (int c = 0; c < channels; c++) {
    song->defaultPan[c] = ((c + 1) & 2) ? 191 : 64;
    song->defaultVolume[c] = 64;
  }
  r.Seek(layout.patternsAt);
  size_t cells = 64u * static_cast<size_t>(channels);
  for (int p = 0; p < song->patternCount; p++) {
    SongPattern& pattern = song->patterns[p];
    pattern.data = static_cast<uint8_t*>(std::calloc(cells, 5));
    if (!pattern.data) return SndFail(kSndErrMemory);
    for (size_t k = 0; k < cells; k++) {
      // Halves: the first 64 rows of 4 cells are channels 0-3, the next 64 channels 4-7.
      size_t i = layout.halves ? (k % 256) / 4 * 8 + k / 256 * 4 + k % 4 : k;
      uint8_t b0 = r.U8(), b1 = r.U8(), b2 = r.U8(), b3 = r.U8();
      SongCell* cell = reinterpret_cast<SongCell*>(pattern.data + i * 5);
      int period = (b0 & 0x0F) * 256 + b1;
      cell->instrument = static_cast<uint8_t>((b0 & 0xF0) + (b2 >> 4));
      cell->note = 0;
      for (int n = 1; n <= 108 && period > 0; n++) {
        if (kSndPeriodTable[n + 24] <= static_cast<uint32_t>(period)) {
          cell->note = static_cast<uint8_t>(n);
          break;
        }
      }
      cell->effect = b2 & 0x0F;
      cell->param = b3;
    }
  }
  size_t afterPatterns = r.pos;
  r.error = false;
  // The samples follow the patterns. Some files store patterns that no order plays: the samples
  // then end the file, and what lies between is a whole number of patterns. Other files carry
  // bytes after the samples (a tracker's own data), which must not shift the samples.
  size_t patternBytes = cells * 4, start = afterPatterns;
  if (SampleDataEnd(r, afterPatterns, lengths) < r.size) {
    for (size_t at = afterPatterns + patternBytes; at < r.size; at += patternBytes) {
      if (SampleDataEnd(r, at, lengths) == r.size) {
        start = at;
        break;
      }
    }
  }
  r.Seek(start);
  for (int i = 0; i < layout.samples; i++) {
    if (lengths[i] == 0) continue;
    bool packed = IsAdpcm(r, r.pos);
    if (packed) r.Skip(5);
    size_t want = packed ? SongAdpcmBytes(lengths[i]) : lengths[i];
    size_t left = r.pos < r.size ? r.size - r.pos : 0, have = left < want ? left : want;
    const uint8_t* data = r.Span(have);
    size_t skip = skipped[i] < have ? skipped[i] : have;
    bool uploaded = packed ? SongUploadAdpcm(song->samples[i], data, static_cast<uint32_t>(have), skipped[i])
                           : SongUploadSample(song->samples[i], data + skip, static_cast<uint32_t>(have - skip),
                                              kSnd8Bits | kSndSigned);
    if (!uploaded) return false;
  }
  song->update = SndModUpdate;
  return true;
}

// --- Player ---

static SndSample* CurrentSample(SndSong* song, SndSongChannel* c) {
  return c->sample >= 0 && c->sample < song->sampleCount ? song->samples[c->sample] : nullptr;
}


void SndModRow(SndSong* song) {
  bool jumped = false;
  int pattern = song->orders[song->order];
  for (int ci = 0; ci < song->channelCount; ci++) {
    SndSongChannel* c = &song->channels[ci];
    const SongCell cell = *SongCellAt(song, pattern, song->row, ci);
    SndSongVoice* v = FirstVoice(c);
    if (cell.instrument > 0) {
      c->sample = cell.instrument - 1;
      c->finetune = static_cast<int>(SongSampleFrequency(CurrentSample(song, c)));
      SongWatchInstrument(song, cell.instrument);
    }
    SongBeginRow(c, v, cell, kModTremolo7);
    int x = cell.param >> 4, y = cell.param & 15;
    SndSample* sample = CurrentSample(song, c);
    // E5x tunes the note on its own row too, and the channel's later notes until an instrument
    // number takes the sample's tuning again; the sample itself keeps its own.
    if (cell.effect == kModExtendedE && x == kModFinetuneE5) c->finetune = SndModFinetuneToFrequency(y);
    if (cell.note) {
      v = SongVoiceForNote(song, c, v);
      v->sample = sample;
      c->note = cell.note;
      c->notePeriod = SndNotePeriod(cell.note, static_cast<uint32_t>(c->finetune));
      v->pan = c->pan;
      SongRestartWaves(c);
      if (cell.effect != kModTonePorta3 && cell.effect != kModTonePortaVolumeSlide5) v->period = c->notePeriod;
      v->pending = kVoiceStart;
    }
    if (cell.instrument > 0) v->volume = SongSampleVolume(sample);
    v->periodDelta = 0;
    v->pending |= kVoiceFrequency | kVoiceVolume | kVoicePan;
    switch (cell.effect) {
      case kModTonePorta3:
      case kModTonePortaVolumeSlide5:
        if (cell.effect == kModTonePorta3 && cell.param) c->portaSpeed = cell.param;
        c->targetPeriod = c->notePeriod;
        v->pending &= ~kVoiceStart;
        break;
      case kModVibrato4:
        SongSetVibrato(c, x, y);
        break;
      case kModTremolo7:
        SongSetTremolo(c, x, y);
        // The row's volume change is dropped, but a new sample's default volume stays: a note
        // struck with a tremolo would otherwise start silent.
        if (!cell.instrument) v->volume = c->savedVolume;
        break;
      case kModPan8:
        v->pan = cell.param * 2 > 255 ? 255 : cell.param * 2;  // 0x80 is the right side, not 0
        break;
      case kModOffset9:
        if (cell.param) c->offsetMemory = cell.param;
        SongStartAt(v, sample, static_cast<uint32_t>(c->offsetMemory) * 256u);
        break;
      case kModJumpB:
        SongBreakJump(song, 'B', cell.param, &jumped);
        break;
      case kModVolumeC:
        v->volume = cell.param;
        break;
      case kModBreakD:
        SongBreakJump(song, 'D', cell.param, &jumped);
        break;
      case kModExtendedE:
        switch (x) {
          case kModFinePortaUpE1: v->period -= y * 4; break;
          case kModFinePortaDownE2: v->period += y * 4; break;
          case kModVibratoWaveE4: SongSetWaveform(c, false, y); break;
          case kModPatternLoopE6: SongPatternLoop(song, c, y, false); break;
          case kModTremoloWaveE7: SongSetWaveform(c, true, y); break;
          case kModPanE8: v->pan = y * 16; break;
          case kModFineVolumeUpEA: v->volume = v->volume + y > 64 ? 64 : v->volume + y; break;
          case kModFineVolumeDownEB: v->volume = v->volume - y < 0 ? 0 : v->volume - y; break;
          case kModNoteDelayED: SongHoldForDelay(c, v); break;
          case kModPatternDelayEE: song->patternDelay = y * song->speed; break;
          default: break;
        }
        break;
      case kModSpeedOrTempoF:
        SongSpeedOrTempo(song, cell.param);
        break;
      default:
        break;
    }
    SongApplyPending(song, c);
  }
}

void SndModTick(SndSong* song) {
  for (int ci = 0; ci < song->channelCount; ci++) {
    SongChannelTick t = SongStartChannelTick(song, ci);
    auto [c, cell, v, x, y] = t;
    bool shared = SongProTrackerTick(t, cell.param, cell.param, cell.param);
    switch (shared ? -1 : cell.effect) {
      case kModArpeggio0:
        if (cell.param) {
          int add = SongArpeggioStep(song, cell.param);
          SongArpeggio(v, add, false, SndNotePeriod(c->note, 0), SndNotePeriod(c->note + add, 0));
        }
        break;
      case kModExtendedE:
        if (x == kModRetrigE9 && y && song->tick % y == 0) v->pending |= kVoiceStart;
        if (x == kModNoteCutEC) SongNoteCut(song, v, y);
        if (x == kModNoteDelayED && song->tick == y) {
          v->period = c->notePeriod;
          v->pan = c->pan;
          if (cell.instrument) v->volume = SongSampleVolume(CurrentSample(song, c));
          if (cell.note) v->pending |= kVoiceStart;
          v->pending |= kVoiceFrequency | kVoiceVolume | kVoicePan;
        }
        break;
      default:
        break;
    }
    SongApplyPending(song, c);
  }
}
