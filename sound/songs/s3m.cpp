// S3M songs: the loader (packed patterns, channel mapping, 8- and 16-bit samples) and the row
// and tick work of the S3M effects on top of the shared tick engine.
#include <cstdlib>
#include <vector>

#include "sound/songs/songs_local.h"

void SndS3mRow(SndSong* song);
void SndS3mTick(SndSong* song);
static void SndS3mUpdate(SndSong* song) { SongTrackerTick(song, SndS3mRow, SndS3mTick); }

bool SndLoadS3m(SndSong* song, ByteCursor& r) {
  uint8_t tag[4];
  r.Seek(44);
  r.Bytes(tag, 4);
  if (r.error || std::memcmp(tag, "SCRM", 4) != 0) return SndFail(kSndErrFileFormat);
  song->type = kSndSongS3m;
  song->masterVolume = 256;
  song->initialGlobalVolume = 64;
  r.Seek(0);
  r.Bytes(song->name, 28);
  r.Seek(32);
  int orderCount = r.U16LE(), sampleCount = r.U16LE(), patternCount = r.U16LE();
  int flags = r.U16LE(), version = r.U16LE();
  // The sample format word: 1 signed data (the first Scream Tracker 3 versions and several
  // converters write it), 2 unsigned.
  uint32_t sampleSign = r.U16LE() == 1 ? kSndSigned : kSndUnsigned;
  if ((flags & 64) || (version & 0xFFF) == 0x300) song->flags |= kS3mSongFastSlides;
  if (flags & 16) song->flags |= kS3mSongAmigaLimits;
  r.Seek(48);
  song->globalVolume = r.U8();
  song->defaultSpeed = r.U8();
  song->defaultTempo = r.U8();
  int master = r.U8();
  r.U8();
  int defaultPanByte = r.U8();
  if (song->defaultSpeed == 0) song->defaultSpeed = 6;
  if (song->defaultTempo == 0) song->defaultTempo = 125;
  r.Seek(64);
  int map[32];
  int channels = 0;
  for (int i = 0; i < 32; i++) {
    int v = r.U8();
    map[i] = -1;
    if (v < 16) {
      map[i] = channels;
      // Left and right channels sit a quarter of the way in from each side, where the
      // tracker puts a channel its pan table leaves alone.
      song->defaultPan[channels] = v < 8 ? 0x30 : 0xC0;
      song->defaultVolume[channels] = 64;
      channels++;
    }
  }
  // Counts are checked against the tables they fill before anything is allocated.
  if (r.error) return SongRefuse(kSndErrFileFormat, "S3M header cut short");
  if (orderCount > 256) return SongRefuse(kSndErrFileFormat, "S3M order count %d (at most 256)", orderCount);
  if (sampleCount > 255) return SongRefuse(kSndErrFileFormat, "S3M sample count %d (at most 255)", sampleCount);
  if (patternCount > 256) return SongRefuse(kSndErrFileFormat, "S3M pattern count %d (at most 256)", patternCount);
  if (channels == 0) return SongRefuse(kSndErrFileFormat, "S3M song with no channel enabled");
  song->channelCount = channels;
  int highest = -1;
  // The list ends at its first end marker (255): Scream Tracker 3 never plays what follows it,
  // though files keep orders there. Markers (254) are skipped.
  // Bxx counts positions in the list as stored, markers included: `listed[x]` is where position
  // x lands in the list kept (the first pattern at or after it; past the end, the length, which
  // the jump takes as order 0).
  bool ended = false;
  int listed[256];
  for (int i = 0; i < orderCount; i++) {
    int o = r.U8();
    ended = ended || o == 255;
    listed[i] = song->length;
    if (o >= 254 || ended) continue;
    song->orders[song->length++] = static_cast<uint8_t>(o);
    if (o > highest) highest = o;
  }
  for (int i = orderCount; i < 256; i++) listed[i] = song->length;
  if (song->length == 0 || highest < 0) return SongRefuse(kSndErrFileFormat, "S3M order list plays no pattern");
  std::vector<int> samplePointers(static_cast<size_t>(sampleCount)), patternPointers(static_cast<size_t>(patternCount));
  for (int& p : samplePointers) p = r.U16LE();
  for (int& p : patternPointers) p = r.U16LE();
  if (defaultPanByte == 252) {
    for (int i = 0; i < 32; i++) {
      int v = r.U8();
      if ((v & 0x20) && map[i] >= 0) song->defaultPan[map[i]] = static_cast<uint8_t>((v & 15) * 16);
    }
  }
  if (r.error) return SongRefuse(kSndErrFileFormat, "S3M pointer tables cut short");
  if (!(master & 128)) {
    for (int c = 0; c < channels; c++) song->defaultPan[c] = 128;
  }
  song->patternCount = highest + 1 > patternCount ? highest + 1 : patternCount;
  if (!SongAllocSamples(song, sampleCount) || !SongAllocPatterns(song, song->patternCount)) return false;
  struct Data {
    size_t offset;
    uint32_t bytes;
    uint32_t mode;
    bool packed;
  };
  std::vector<Data> data(static_cast<size_t>(sampleCount));
  for (int i = 0; i < sampleCount; i++) {
    r.Seek(static_cast<size_t>(samplePointers[i]) * 16);
    int kind = r.U8();
    r.Skip(12);
    int high = r.U8();
    size_t dataPointer = (static_cast<size_t>(high) << 16 | r.U16LE()) * 16;
    uint32_t length = r.U32LE(), loopBegin = r.U32LE(), loopEnd = r.U32LE();
    int volume = r.U8();
    r.U8();
    int pack = r.U8();
    int sampleFlags = r.U8();
    uint32_t c2 = r.U32LE() & 0xFFFF;
    r.Skip(12);
    char name[28];
    r.Bytes(name, 28);
    if (r.error) return SongRefuse(kSndErrFileFormat, "S3M sample %d header past the end of the file", i + 1);
    bool sixteen = (sampleFlags & 4) != 0;
    bool packed = pack == 4 && !sixteen;  // 4-bit packed 8-bit data
    if (kind != 1) length = 0;  // adlib or empty instruments hold no PCM
    // A length beyond the file cannot be read: what the file holds is played.
    uint32_t width = sixteen ? 2 : 1;
    size_t available = dataPointer < r.size ? (r.size - dataPointer) / width : 0;
    if (packed) available = SongAdpcmFrames(available);
    if (length > available) length = static_cast<uint32_t>(available);
    uint32_t mode = (sixteen ? kSnd16Bits : kSnd8Bits) | kSndMono | kSndLoopOff;
    SndSample* s = SongCreateSample(song, i, length, mode);
    if (!s) return false;
    std::memcpy(s->name, name, 28);
    s->trackerValues[0] = c2;
    SongSetSampleAttributes(s, volume > 64 ? 64 : volume, 128, false, 64, 0, 0);
    uint32_t loopLength = loopEnd > loopBegin ? loopEnd - loopBegin : 0;
    SongSetLoop(s, loopBegin, loopLength, (sampleFlags & 1) ? kSndLoopNormal : kSndLoopOff, 3);
    data[static_cast<size_t>(i)] = {dataPointer, packed ? SongAdpcmBytes(length) : length * width, mode | sampleSign,
                                    packed};
  }
  size_t cells = 64u * static_cast<size_t>(channels);
  for (int p = 0; p < song->patternCount; p++) {
    SongPattern& pattern = song->patterns[p];
    pattern.data = static_cast<uint8_t*>(std::calloc(cells, 5));
    if (!pattern.data) return SndFail(kSndErrMemory);
    if (p >= patternCount || patternPointers[p] == 0) continue;
    r.error = false;
    r.Seek(static_cast<size_t>(patternPointers[p]) * 16 + 2);
    SongCell scratch;
    for (int row = 0; row < 64 && !r.error;) {
      int b = r.U8();
      if (b == 0) {
        row++;
        continue;
      }
      int fileChannel = b & 31;
      int c = map[fileChannel];
      SongCell* cell = c >= 0 ? reinterpret_cast<SongCell*>(pattern.data + (static_cast<size_t>(row) * channels + c) * 5) : &scratch;
      if (b & 32) {
        int n = r.U8();
        // 254 is note off; 255 is no note; anything else is octave and semitone, the
        // semitone only up to B.
        if (n == 254) {
          cell->note = 255;
        } else if (n == 255 || (n & 15) > 11 || (n >> 4) > 9) {
          cell->note = 0;
        } else {
          cell->note = static_cast<uint8_t>((n >> 4) * 12 + 1 + (n & 15));
        }
        cell->instrument = r.U8();
      }
      if (b & 64) {
        int v = r.U8();
        cell->volume = static_cast<uint8_t>(v > 64 ? 0 : v + 1);  // out of range: no volume
      }
      if (b & 128) {
        cell->effect = r.U8();
        cell->param = r.U8();
        if (cell->effect > kS3mLastEffect) cell->effect = 0;
        if (cell->effect == kS3mJumpB) {
          cell->param = static_cast<uint8_t>(listed[cell->param] < song->length ? listed[cell->param] : 0);
        }
      }
    }
  }
  r.error = false;
  for (int i = 0; i < sampleCount; i++) {
    const Data& d = data[static_cast<size_t>(i)];
    if (d.bytes == 0) continue;
    r.Seek(d.offset);
    const uint8_t* bytes = r.Span(d.bytes);
    if (!bytes) continue;
    bool uploaded = d.packed ? SongUploadAdpcm(song->samples[i], bytes, d.bytes)
                             : SongUploadSample(song->samples[i], bytes, d.bytes, d.mode);
    if (!uploaded) return false;
  }
  song->update = SndS3mUpdate;
  return true;
}

// --- Player ---

static SndSample* CurrentSample(SndSong* song, SndSongChannel* c) {
  return c->sample >= 0 && c->sample < song->sampleCount ? song->samples[c->sample] : nullptr;
}

static void S3mVolumeSlide(SndSongVoice* v, int param) {
  v->volume = SongSlide(v->volume, param, 64);
  v->pending |= kVoiceVolume;
}

// S3M's tremor counts through one on/off cycle against the current times, so a new parameter
// acts at once (the other formats change at the next phase).
static void S3mTremor(SndSongChannel* c, SndSongVoice* v) {
  if (c->tremorCount >= c->tremorOn) v->volumeDelta = -v->volume;
  if (++c->tremorCount >= c->tremorOn + c->tremorOff) c->tremorCount = 0;
  v->pending |= kVoiceVolume;
}

// Songs made for the Amiga's range keep every period inside its three octaves: notes above them
// play at the top, and slides stop at either end.
static void KeepInAmigaRange(SndSong* song, SndSongVoice* v) {
  if (!(song->flags & kS3mSongAmigaLimits) || v->period == 0) return;
  v->period = SongClamp(v->period, 113 * 4, 856 * 4);
}

// Scream Tracker 3 keeps one parameter memory a channel: every effect with a parameter sets it,
// and D, E, F, I, J, K, L, Q and R without one play it (E00 after D04 slides the pitch by 4).
static bool SharesMemory(int effect) {
  switch (effect) {
    case kS3mVolumeSlideD:
    case kS3mPortaDownE:
    case kS3mPortaUpF:
    case kS3mTremorI:
    case kS3mArpeggioJ:
    case kS3mVibratoVolumeSlideK:
    case kS3mTonePortaVolumeSlideL:
    case kS3mRetrigQ:
    case kS3mTremoloR:
      return true;
    default:
      return false;
  }
}

// The channel's tuning, or its sample's while no instrument number has given it one.
static int NotePeriodFor(SndSong* song, SndSongChannel* c) {
  const uint32_t frequency = c->finetune ? static_cast<uint32_t>(c->finetune) : SongSampleFrequency(CurrentSample(song, c));
  return SndNotePeriod(c->note, frequency);
}

void SndS3mRow(SndSong* song) {
  bool jumped = false;
  int pattern = song->orders[song->order];
  for (int ci = 0; ci < song->channelCount; ci++) {
    SndSongChannel* c = &song->channels[ci];
    SongCell cell = *SongCellAt(song, pattern, song->row, ci);
    if (cell.effect && cell.param) c->sharedMemory = cell.param;
    else if (SharesMemory(cell.effect)) cell.param = static_cast<uint8_t>(c->sharedMemory);
    SndSongVoice* v = FirstVoice(c);
    bool hasNote = cell.note != 0 && cell.note != 255;
    if (cell.instrument > 0) {
      c->sample = cell.instrument - 1;
      c->finetune = static_cast<int>(SongSampleFrequency(CurrentSample(song, c)));
      SongWatchInstrument(song, cell.instrument);
    }
    if (hasNote) c->note = cell.note;
    SongBeginRow(c, v, cell, kS3mTremoloR);
    SndSample* sample = CurrentSample(song, c);
    int x = cell.param >> 4, y = cell.param & 15;
    // S2x tunes the note on its own row and the channel's later ones until an instrument number
    // takes the sample's tuning again; the sample itself keeps its own. Its 8 is in tune, where
    // a MOD finetune's 0 is.
    if (cell.effect == kS3mSpecialS && x == kS3mFinetuneS2) c->finetune = SndModFinetuneToFrequency(y ^ 8);
    // A tone portamento on a channel that has played no note yet starts the note at its own
    // pitch: there is no pitch to slide from.
    bool porta = (cell.effect == kS3mTonePortaG || cell.effect == kS3mTonePortaVolumeSlideL) && v->period != 0;
    if (hasNote) {
      v = SongVoiceForNote(song, c, v);
      c->notePeriod = NotePeriodFor(song, c);
      v->pan = c->pan;
      if (!porta) {
        v->period = c->notePeriod;
        v->sample = sample;
        v->pending = kVoiceStart;
      }
    }
    if (cell.instrument > 0) {
      v->volume = SongSampleVolume(sample);
      SongTremorRestart(c);
      SongRestartWaves(c);
    }
    // A note without an instrument number starts where the channel's last note did (at its
    // offset); one with an instrument number starts at the beginning.
    if (hasNote && cell.effect != kS3mOffsetO) {
      if (cell.instrument > 0) c->noteOffset = 0;
      else if (c->noteOffset && (v->pending & kVoiceStart)) SongStartAt(v, sample, c->noteOffset);
    }
    v->periodDelta = 0;
    v->pending |= kVoiceFrequency | kVoiceVolume | kVoicePan;
    if (cell.volume > 0) v->volume = SongClamp(cell.volume - 1, 0, 64);
    if (cell.note == 255) v->volume = 0;
    switch (cell.effect) {
      case kS3mSpeedA: SongSetSpeed(song, cell.param); break;
      case kS3mJumpB: SongBreakJump(song, 'B', cell.param, &jumped); break;
      case kS3mBreakC: SongBreakJump(song, 'D', cell.param, &jumped); break;
      case kS3mVolumeSlideD:
      case kS3mVibratoVolumeSlideK:
      case kS3mTonePortaVolumeSlideL:
        if (cell.param) c->volSlideMem = cell.param;
        if (cell.effect == kS3mVolumeSlideD) {
          v->volume = SongFineSlide(v->volume, c->volSlideMem, 64, song->flags & kS3mSongFastSlides);
        }
        if (cell.effect == kS3mVibratoVolumeSlideK) SndVibrato(c, v, 2, false);
        if (cell.effect == kS3mTonePortaVolumeSlideL) c->targetPeriod = c->notePeriod;
        break;
      case kS3mPortaDownE:
      case kS3mPortaUpF:
        if (cell.param) c->portaMem = cell.param;
        SongPortamentoRow(v, c->portaMem, cell.effect == kS3mPortaDownE ? 1 : -1);
        if (v->period < 1) v->pending |= kVoiceStop;  // a fine slide to 0 ends the note too
        break;
      case kS3mTonePortaG:
        if (cell.param) c->portaSpeed = cell.param;
        c->targetPeriod = c->notePeriod;
        break;
      case kS3mVibratoH:
      case kS3mFineVibratoU:
        SongSetVibrato(c, x, y);
        SndVibrato(c, v, cell.effect == kS3mVibratoH ? 2 : 0, false);  // the running vibrato holds its pitch
        break;
      case kS3mTremorI:
        if (cell.param) {
          c->tremorOn = x + 1;
          c->tremorOff = y + 1;
        }
        S3mTremor(c, v);
        break;
      case kS3mArpeggioJ:
        if (cell.param) c->arpMem = cell.param;
        break;
      case kS3mOffsetO:
        if (cell.param) c->offsetMemory = cell.param;  // O00 starts where the last O did
        SongStartAt(v, sample, static_cast<uint32_t>(c->offsetMemory) * 256u);
        if (hasNote) c->noteOffset = static_cast<uint32_t>(c->offsetMemory) * 256u;
        break;
      case kS3mRetrigQ:
        if (cell.param) {
          c->retrigKind = x;
          c->retrigInterval = y;
        }
        break;
      case kS3mTremoloR:
        SongSetTremolo(c, x, y);
        break;
      case kS3mSpecialS:
        switch (x) {
          case kS3mVibratoWaveS3: SongSetWaveform(c, false, y); break;
          case kS3mTremoloWaveS4: SongSetWaveform(c, true, y); break;
          case kS3mPanS8: v->pan = y * 16; break;
          case kS3mStereoPanSA: v->pan = (y < 8 ? y + 8 : y - 8) * 16; break;
          case kS3mPatternLoopSB: SongPatternLoop(song, c, y, true); break;
          case kS3mNoteDelaySD: SongHoldForDelay(c, v); break;
          case kS3mPatternDelaySE: song->patternDelay = y * song->speed; break;
          default: break;
        }
        break;
      case kS3mTempoT:
        if (cell.param > 31) SndSetSongTempo(song, cell.param);
        break;
      case kS3mGlobalVolumeV:
        song->globalVolume = cell.param > 64 ? 64 : cell.param;
        break;
      case kS3mPanX:
        v->pan = cell.param * 2 > 255 ? 255 : cell.param * 2;
        break;
      case kS3mSyncZ:
        SndQueueSongCallback(song, kQueueSync, cell.param);
        break;
      default:
        break;
    }
    KeepInAmigaRange(song, v);
    SongApplyPending(song, c);
  }
}

void SndS3mTick(SndSong* song) {
  for (int ci = 0; ci < song->channelCount; ci++) {
    auto [c, cell, v, x, y] = SongStartChannelTick(song, ci);
    switch (cell.effect) {
      case kS3mVolumeSlideD:
        S3mVolumeSlide(v, c->volSlideMem);
        break;
      case kS3mPortaDownE:
      case kS3mPortaUpF:
        SongPortamentoTick(v, c->portaMem, cell.effect == kS3mPortaDownE ? 1 : -1);
        break;
      case kS3mTonePortaG:
        SndTonePortamento(c, v);
        break;
      case kS3mVibratoH:
        SndVibrato(c, v, 2, true);
        break;
      case kS3mTremorI:
        S3mTremor(c, v);
        break;
      case kS3mArpeggioJ:
        if (c->arpMem) {
          int add = SongArpeggioStep(song, c->arpMem);
          SongArpeggio(v, add, false, SndNotePeriod(c->note, 0), SndNotePeriod(c->note + add, 0));
        }
        break;
      case kS3mVibratoVolumeSlideK:
        SndVibrato(c, v, 2, true);
        S3mVolumeSlide(v, c->volSlideMem);
        break;
      case kS3mTonePortaVolumeSlideL:
        SndTonePortamento(c, v);
        S3mVolumeSlide(v, c->volSlideMem);
        break;
      case kS3mRetrigQ:
        if (c->retrigInterval && song->tick % c->retrigInterval == 0) {
          v->volume = SongRetrigVolume(c->retrigKind, v->volume);
          v->pan = c->pan;
          v->period = c->notePeriod;
          v->sample = CurrentSample(song, c);
          v->pending |= kVoiceStart | kVoiceVolume | kVoicePan | kVoiceFrequency;
        }
        break;
      case kS3mTremoloR:
        SndTremolo(c, v, true, true);
        break;
      case kS3mSpecialS:
        if (x == kS3mNoteCutSC) SongNoteCut(song, v, y);
        if (x == kS3mNoteDelaySD && song->tick == y) {
          v->pan = c->pan;
          v->period = c->notePeriod;
          if (cell.note && cell.note != 255) {
            v->sample = CurrentSample(song, c);
            v->pending |= kVoiceStart;
          }
          if (cell.instrument) {
            v->volume = SongSampleVolume(CurrentSample(song, c));
            SongTremorRestart(c);
            SongRestartWaves(c);
          }
          if (cell.volume) v->volume = SongClamp(cell.volume - 1, 0, 64);
          v->pending |= kVoiceFrequency | kVoiceVolume | kVoicePan;
        }
        break;
      case kS3mFineVibratoU:
        SndVibrato(c, v, 0, true);
        break;
      default:
        break;
    }
    KeepInAmigaRange(song, v);
    SongApplyPending(song, c);
  }
}
