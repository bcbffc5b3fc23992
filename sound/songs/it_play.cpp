// The IT player: notes through instruments or samples, background voices (new-note actions,
// duplicate checks, a cap per channel), three envelopes, fade-out, automatic vibrato, the IT
// effects and the volume column.
#include <cmath>

#include "sound/songs/songs_local.h"

// Background voices a tracker channel keeps at most: a looped sample with no envelope to end
// it would otherwise sound until the song stops and take every library channel on the way.
static const int kMaxBackgroundVoices = 4;

// IT period table: 0-11 twice the first octave of the Amiga table, then the Amiga table.
static int ItTableEntry(int note) {
  // Notes 0..11 use entries 1..12 doubled and later notes use index note - 11, so note 0 and note
  // 12 both start from entry 1, an octave apart.
  note = SongClamp(note, 0, 139);
  if (note < 12) return static_cast<int>(kSndPeriodTable[note + 1]) * 2;
  return static_cast<int>(kSndPeriodTable[SongClamp(note - 11, 1, 132)]);
}

// These test the header flags word read by SndLoadIt.
static bool Linear(const SndSong* song) { return (song->flags & kItSongLinear) != 0; }
static bool Instruments(const SndSong* song) { return (song->flags & kItSongInstruments) != 0; }
static bool OldEffects(const SndSong* song) { return (song->flags & kItSongOldEffects) != 0; }

// For linear slides, 768 period units make an octave and the c5 term is 0 at 8363, so note 60 at
// 8363 gives 3840. For Amiga slides the table entry is scaled by 8363 / c5 in 64 bits, so doubling
// c5 halves the period.
static int ItPeriod(const SndSong* song, int note, uint32_t c5) {
  if (c5 == 0) c5 = 8363;
  if (Linear(song)) {
    return 7680 - note * 64 - static_cast<int>(std::trunc(768.0 * std::log(c5 / 8363.0) / 0.6931470036506653));
  }
  return static_cast<int>(static_cast<int64_t>(ItTableEntry(note)) * 8363 / c5);
}

int SongItVoiceVolume(SndSong* song, SndSongVoice* v) {
  // A voice with no owning channel counts as full channel volume.
  int channelVolume = v->owner ? v->owner->channelVolume : 64;
  double volume = SongClamp(v->volume + v->volumeDelta, 0, 64);
  if (Instruments(song)) {
    // The factors top out at 64 (envelope), 64 (volume), 1024 (fade), 64 (sample), 64 (channel),
    // 128 (global) and 256 (master), 2^49 together. 2^49 / 2^48 * 127.5 gives 255.
    double product = static_cast<double>(v->env[0].current) * volume * v->fadeVolume * v->sampleVolume * channelVolume *
                     song->globalVolume * song->masterVolume;
    return static_cast<int>(product * 127.5 / 281474976710656.0);  // 2^48
  }
  // Samples played without instruments reach the same full scale (255) as through one.
  double product = volume * v->sampleVolume * channelVolume * song->globalVolume * song->masterVolume;
  // Without fade and envelope the maxima multiply to 2^33, so 2^33 / 2^32 * 127.5 is again 255.
  return static_cast<int>(product * 127.5 / 4294967296.0);  // 2^32
}

int SongItVoicePan(SndSong* song, SndSongVoice* v) {
  int pan = SongClamp(v->pan + v->panOffset + (Instruments(song) ? v->env[1].current : 0), 0, 64);
  // Pan 0..64 becomes -128..128 scaled by panSeparation, then moves up by 128. Pan 32 gives 128,
  // and pan 64 at separation 1 gives 256.
  return static_cast<int>(std::trunc((pan * 4 - 128) * song->panSeparation)) + 128;
}

int SongItVoiceFrequency(SndSong* song, SndSongVoice* v) {
  // The pitch envelope's offset lowers the period, which raises the pitch; it applies only with
  // instruments.
  int p = v->period + v->periodDelta - (Instruments(song) ? v->pitchOffset : 0);
  // Period 3840 gives 8363 Hz, and each 768 lower doubles it. Amiga periods divide a fixed clock,
  // and a period at or below 0 gives 0.
  if (Linear(song)) return static_cast<int>(8363.0 * std::exp2((3840.0 - p) / 768.0));
  return p > 0 ? 14317056 / p : 0;
}

// --- Envelopes ---

static void EnvelopeStep(const SongEnvelope& e, SongEnvelopeState& s, bool keyOff) {
  // Each call is one tick. value is 16.16 fixed point with current as its integer part, and the
  // guard bounds the jumps to loop or sustain starts within one tick.
  for (int guard = 0; guard < 4; guard++) {
    if (s.index >= e.points) {
      s.done = true;
      break;
    }
    // Between nodes the value moves by slope; SongEnvelopeSegment sets up each stretch at its
    // starting node.
    if (s.tick != e.x[s.index]) {
      s.value += s.slope;
      break;
    }
    // The sustain loop applies only while the key is held. A one-point sustain returns before
    // tick++, so the envelope stays on that node each tick.
    if ((e.flags & kEnvelopeSustain) && !keyOff && s.index >= e.sustainEnd) {
      if (e.sustainBegin == e.sustainEnd) {
        s.value = e.y[e.sustainEnd] << 16;
        s.current = e.y[e.sustainEnd];
        return;  // held
      }
      // Jumps back to the sustain start and checks that node again in the same call.
      if (s.index != e.sustainBegin) {
        s.index = e.sustainBegin;
        s.tick = e.x[s.index];
        continue;
      }
    }
    if ((e.flags & kEnvelopeLoop) && s.index >= e.loopEnd) {
      if (e.loopEnd <= e.loopBegin) {
        s.value = e.y[e.loopBegin] << 16;
        s.current = e.y[e.loopBegin];
        return;
      }
      if (s.index != e.loopBegin) {
        s.index = e.loopBegin;
        s.tick = e.x[s.index];
        continue;
      }
    }
    // At the last node the value is fixed and done is set. For the volume envelope, UpdateVoices
    // then starts the fade.
    if (s.index == e.points - 1) {
      s.value = e.y[s.index] << 16;
      s.done = true;
      break;
    }
    SongEnvelopeSegment(e, s);
    break;
  }
  s.current = s.value >> 16;
  s.tick++;
}

// Fading starts at once without an instrument, with the volume envelope off, or when the envelope
// loops. Otherwise the envelope runs on past its sustain, and UpdateVoices starts the fade when it
// ends.
static void KeyOff(SndSongVoice* v) {
  v->keyOff = true;
  if (!v->instrument || !(v->envFlags[0] & kEnvelopeOn) || (v->envFlags[0] & kEnvelopeLoop)) v->fading = true;
}

static void ResetVoiceEnvelopes(SndSongVoice* v) {
  for (int k = 0; k < 3; k++) {
    // A carried envelope keeps its place once it has run (tick above 0), so the new note continues
    // it.
    if (v->instrument && (v->instrument->env[k].flags & kEnvelopeCarry) && v->env[k].tick) continue;
    v->env[k] = SongEnvelopeState{};
  }
  // The volume envelope starts at 64 so that a voice without one plays at full volume in
  // SongItVoiceVolume.
  v->env[0].current = 64;
  v->env[0].value = 64 << 16;
  v->keyOff = v->fading = false;
  // 1024 is full. UpdateVoices takes fadeOut from it each fading tick, so a fadeOut of 256
  // silences the voice in 4 ticks.
  v->fadeVolume = 1024;
  v->autoVibPos = v->autoVibSweep = 0;
}

// --- Voices ---

static SndSongVoice* Foreground(SndSongChannel* c) {
  // Returns the first voice in the channel's list that is not in the background, or null.
  for (SndLink* l = c->voices.next; l != &c->voices; l = l->next) {
    if (!VoiceOf(l)->background) return VoiceOf(l);
  }
  return nullptr;
}

// Counts background voices whose library channel still has a sample and stops the last one counted
// when there are more than the cap. It is called each time a voice goes to the background, so one
// stop is enough.
static void CapBackground(SndSongChannel* c) {
  int count = 0;
  SndSongVoice* oldest = nullptr;
  for (SndLink* l = c->voices.next; l != &c->voices; l = l->next) {
    SndSongVoice* v = VoiceOf(l);
    if (!v->background || !v->channel || !v->channel->sample) continue;
    count++;
    oldest = v;  // the list runs newest first
  }
  if (count > kMaxBackgroundVoices && oldest) SongStopVoiceNow(oldest);
}

static SndSample* SampleAt(SndSong* song, int number) {
  // Sample numbers are 1-based; 0 or a number past the count gives null.
  return number >= 1 && number <= song->sampleCount ? song->samples[number - 1] : nullptr;
}

static void StartNote(SndSong* song, SndSongChannel* c, const SongCell& cell) {
  bool instruments = Instruments(song);
  const ItInstrument* ins = nullptr;
  if (instruments) {
    // An instrument number out of range starts nothing.
    if (c->instrument < 1 || c->instrument > song->instrumentCount) return;
    ins = &song->instruments[c->instrument - 1];
  }
  // With instruments, the note map gives the sample and the note to play; without them, the
  // instrument column is the sample number and the note plays as written.
  int sampleNumber = instruments ? ins->noteMap[c->note][1] : c->instrument;
  int played = instruments ? ins->noteMap[c->note][0] : c->note;
  if (sampleNumber == 0) return;
  SndSample* sample = SampleAt(song, sampleNumber);
  SndSongVoice* v = Foreground(c);
  // A tone portamento on a channel with no voice has nothing to slide: the note starts at its
  // own pitch, as Impulse Tracker plays it.
  bool porta = v && (cell.effect == kS3mTonePortaG || cell.effect == kS3mTonePortaVolumeSlideL ||
                     ItVolumeCommandIs(cell.volume - 1, kItVolumeTonePortaG));
  // The duplicate check looks only at voices of this instrument: dct 1 compares the note, 2 the
  // sample and 3 the instrument. dca 0 cuts the voice, 1 keys it off and 2 fades it. A foreground
  // voice that a portamento will slide is left alone.
  if (instruments && ins->dct) {
    for (SndLink* l = c->voices.next; l != &c->voices; l = l->next) {
      SndSongVoice* d = VoiceOf(l);
      if (d == v && porta) continue;
      bool same = (ins->dct == 1 && d->note == played) || (ins->dct == 2 && d->sampleIndex == sampleNumber) ||
                  (ins->dct == 3 && d->instrument == ins);
      if (!same || d->instrument != ins) continue;
      if (ins->dca == 0) SongStopVoiceNow(d);
      else if (ins->dca == 1) KeyOff(d);
      else d->fading = true;
    }
  }
  if (!porta) {
    // A sounding voice with a nonzero new-note action goes to the background: 1 keeps it playing,
    // 2 keys it off, 3 fades it. A channel note volume of 0 stops it at once; with action 0 the
    // voice is reused for the new note.
    if (v && instruments && v->nna != 0 && v->channel && v->channel->sample) {
      v->background = true;
      if (v->nna == 2) KeyOff(v);
      if (v->nna == 3) v->fading = true;
      if (c->noteVolume == 0) SongStopVoiceNow(v);
      CapBackground(c);
      v = nullptr;
    }
    if (!v) {
      v = SndAllocSongVoice(song, c);
      // With no voice free, the channel's dummy voice takes the note so the writes below still
      // have a target.
      if (!v) v = &c->dummy;
      v->instrument = nullptr;
      ResetVoiceEnvelopes(v);
    }
    v->background = false;
    v->instrument = ins;
    v->nna = ins ? ins->nna : 0;
    for (int k = 0; k < 3; k++) v->envFlags[k] = ins ? ins->env[k].flags : 0;
    v->note = played;
    v->sampleIndex = sampleNumber;
    v->sample = sample;
  }
  // notePeriod is always set. A portamento only takes it as its target, and the voice keeps its
  // pitch.
  c->notePeriod = ItPeriod(song, played, SongSampleFrequency(sample));
  if (!porta) {
    c->vibratoPos = c->tremoloPos = c->panbrelloPos = 0;
    // The tremor and retrigger counters run on across notes.
    v->period = c->notePeriod;
    // A channel pan of 100, set by S9, gives a centred voice with surround on.
    v->pan = c->pan == 100 ? 32 : c->pan;
    v->surround = c->pan == 100;
    // Later settings win: channel pan, then the instrument's default pan (bit 7 clear), then the
    // sample pan, then pitch-pan separation. Note 72, centre 60 and separation 8 add 12.
    if (ins && !(ins->defaultPan & 128)) v->pan = SongClamp(ins->defaultPan, 0, 64);
    if (SongSampleHasPan(sample)) v->pan = SongSamplePan(sample);
    if (ins) v->pan = SongClamp(v->pan + ((played - ins->pitchPanCentre) * ins->pitchPanSeparation) / 8, 0, 64);
    // The sample's global volume (0..64) is scaled by the instrument's (0..128): 64 and 64 give
    // 32.
    v->sampleVolume = ins ? SongSampleGlobal(sample) * ins->globalVolume >> 7 : SongSampleGlobal(sample);
    v->pending = kVoiceStart | kVoicePan;
  } else {
    c->targetPeriod = c->notePeriod;
    c->reached = false;
  }
  // Envelopes restart for each new note. Under a portamento they restart only without the
  // compatible-G flag.
  if (ins && (!porta || !(song->flags & kItSongCompatibleG))) ResetVoiceEnvelopes(v);
}

// An instrument number, with a note or alone, sets the note volume to its sample's default
// volume (the sample the channel's note maps to).
static void TakeInstrumentVolume(SndSong* song, SndSongChannel* c) {
  // Uses the channel's last note, so an instrument number alone still picks the sample that note
  // maps to.
  int sampleNumber = c->instrument;
  if (Instruments(song)) {
    if (c->instrument < 1 || c->instrument > song->instrumentCount) return;
    sampleNumber = song->instruments[c->instrument - 1].noteMap[c->note][1];
  }
  if (SndSample* sample = SampleAt(song, sampleNumber)) c->noteVolume = SongSampleVolume(sample);
}

// --- Per-voice routines ---

static void VolumeSlide(SndSongChannel* c, int param) { c->noteVolume = SongSlide(c->noteVolume, param, 64); }

// Each tick moves by the memory times 4. With the compatible-G flag the memory is itGMem;
// otherwise it is shared with E and F. From 400 toward 380 with memory 8, one step goes to 368 and
// then snaps to 380.
static void TonePortamento(SndSong* song, SndSongChannel* c, SndSongVoice* v) {
  if (c->reached) return;
  int step = ((song->flags & kItSongCompatibleG) ? c->itGMem : c->portaMem) * 4;
  if (v->period < c->targetPeriod) {
    v->period += step;
    if (v->period >= c->targetPeriod) c->reached = true;
  } else {
    v->period -= step;
    if (v->period <= c->targetPeriod) c->reached = true;
  }
  if (c->reached) v->period = c->targetPeriod;
  v->pending |= kVoiceFrequency;
}

// Position wraps to 0..255. The ramp runs from 64 down to -63, the square is 64 or 0, and any
// other waveform uses the sine table.
static int Wave(int waveform, int position) {
  position &= 255;
  switch (waveform & 3) {
    case kWaveRampDown: return (128 - position) >> 1;
    case kWaveSquare: return position < 128 ? 64 : 0;  // the square is one-sided: on, then off
    default: return kSndXmVibratoSine[position];
  }
}

static void Vibrato(SndSong* song, SndSongChannel* c, SndSongVoice* v) {
  // The position moves before it is read. Depth is shifted down 4 bits, or 6 for fine vibrato, and
  // doubled for old effects; subtracting from the period raises the pitch.
  c->vibratoPos = (c->vibratoPos + c->vibratoSpeed * 4) & 255;
  int value = Wave(c->waveControl & 3, c->vibratoPos);
  int delta = (value * c->vibratoDepth) >> (c->itFineVibrato ? 6 : 4);
  if (OldEffects(song)) delta *= 2;
  v->periodDelta -= delta;
  v->pending |= kVoiceFrequency;
}

static void Tremolo(SndSongChannel* c, SndSongVoice*) {
  c->tremoloPos = (c->tremoloPos + c->tremoloSpeed * 4) & 255;
  // The offset is limited so that note volume plus offset stays within 0..64: at volume 60, a
  // delta of 10 becomes 4.
  int delta = (Wave((c->waveControl >> 4) & 3, c->tremoloPos) * c->tremoloDepth) >> 5;
  c->volumeOffset = SongClamp(delta, -c->noteVolume, 64 - c->noteVolume);
}

static void Panbrello(SndSongChannel* c, SndSongVoice* v) {
  int value = Wave(kWaveSine, c->panbrelloPos);
  int offset = (value * c->panbrelloDepth) >> 5;
  // Only the upper bound is enforced here. The position moves after use and by the speed itself,
  // not 4 times it.
  v->panOffset = v->pan + offset > 64 ? 64 - v->pan : offset;
  c->panbrelloPos = (c->panbrelloPos + c->panbrelloSpeed) & 255;
  v->pending |= kVoicePan;
}

// Unpacks the sample's vibrato word. The sweep grows by rate * 2 a tick up to 65536, fading the
// depth in; here the ramp starts half a cycle on and the square swings to -64.
static void AutoVibrato(SndSongVoice* v) {
  SndSample* s = v->sample;
  if (!s) return;
  uint32_t vib = s->trackerValues[2];
  int speed = vib & 0xFF, depth = (vib >> 8) & 0xFF, rate = (vib >> 16) & 0xFF, type = (vib >> 24) & 3;
  if (!depth) return;
  int p = v->autoVibPos & 255, value;
  switch (type) {
    case kWaveRampDown: value = (128 - ((p + 128) % 256)) >> 1; break;
    case kWaveSquare: value = p < 128 ? 64 : -64; break;
    default: value = kSndXmVibratoSine[p]; break;
  }
  // At full sweep, a value of 64 and depth 8 give 64 * 8 * 65536 >> 23 = 4 period units.
  v->periodDelta -= static_cast<int>((static_cast<int64_t>(value) * depth * v->autoVibSweep) >> 23);
  v->autoVibSweep = v->autoVibSweep + rate * 2 > 65536 ? 65536 : v->autoVibSweep + rate * 2;
  v->autoVibPos = (v->autoVibPos + speed) & 255;
  v->pending |= kVoiceFrequency;
}

// Q: the count of ticks to the next retrigger goes down by one a tick.
static void Retrigger(SndSongChannel* c, SndSongVoice* v) {
  // An interval of 0 never retriggers. With interval 3 set on a note row, the counter goes 2, 1,
  // then 0 and retriggers, and then starts over at 3.
  if (c->retrigInterval == 0) return;
  if (c->retrigCounter > 0 && --c->retrigCounter > 0) return;
  c->retrigCounter = c->retrigInterval;
  c->noteVolume = SongRetrigVolume(c->retrigKind, c->noteVolume);
  v->pending |= kVoiceStart | kVoiceVolume;
}

// --- Volume column ---

static void VolumeColumn(SndSong* song, SndSongChannel* c, SndSongVoice* v, int stored, bool rowTick) {
  // stored is the column value plus one as ReadRow keeps it. The ranges, in order, are set volume,
  // fine slides, slides, pitch slides, pan, G and H; rowTick is true on the row's own tick.
  const int value = stored - 1;
  if (value < kItVolumeFineUpA) {
    if (rowTick) c->noteVolume = value;
  } else if (value < kItVolumeSlideUpC) {
    const bool up = value < kItVolumeFineDownB;
    const int digit = value - (up ? kItVolumeFineUpA : kItVolumeFineDownB);
    if (rowTick) {
      // A digit of 0 reuses the memory that fine and normal slides share.
      if (digit) c->itVolColMem = digit;
      c->noteVolume = SongClamp(c->noteVolume + (up ? c->itVolColMem : -c->itVolColMem), 0, 64);
    }
  } else if (value < kItVolumePortaDownE) {
    const bool up = value < kItVolumeSlideDownD;
    const int digit = value - (up ? kItVolumeSlideUpC : kItVolumeSlideDownD);
    if (rowTick) {
      // Normal slides only store their digit on the row tick and apply it on each later tick.
      if (digit) c->itVolColMem = digit;
    } else {
      c->noteVolume = SongClamp(c->noteVolume + (up ? c->itVolColMem : -c->itVolColMem), 0, 64);
    }
  } else if (value < kItVolumePortaUpF + kItVolumeCommandValues) {
    const bool commandE = value < kItVolumePortaUpF;
    const int digit = value - (commandE ? kItVolumePortaDownE : kItVolumePortaUpF);
    if (rowTick) {
      if (digit) c->portaMem = digit * 4;  // the E and F effects' memory: a column E2 is E08
    } else {
      // A period below 1 stops the voice.
      v->period += (commandE ? 1 : -1) * c->portaMem * 4;  // E lowers the pitch, as the E effect does
      if (v->period < 1) v->pending |= kVoiceStop;
      v->pending |= kVoiceFrequency;
    }
  } else if (value >= kItVolumePan && value <= kItVolumePan + 64) {
    if (rowTick) {
      // Pan values 0..64 set both the channel and the voice.
      c->pan = value - kItVolumePan;
      v->pan = c->pan;
      v->pending |= kVoicePan;
    }
  } else if (ItVolumeCommandIs(value, kItVolumeTonePortaG)) {
    if (rowTick) {
      static const int kSpeeds[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};
      // A digit of 0 keeps the memory. Without the compatible-G flag, the G speed also becomes the
      // E/F memory.
      if (value - kItVolumeTonePortaG) {
        c->itGMem = kSpeeds[value - kItVolumeTonePortaG];
        if (!(song->flags & kItSongCompatibleG)) c->portaMem = c->itGMem;
      }
      c->targetPeriod = c->notePeriod;
    } else {
      TonePortamento(song, c, v);
    }
  } else if (ItVolumeCommandIs(value, kItVolumeVibratoH)) {
    if (rowTick && value - kItVolumeVibratoH) {
      // Depth is the digit times 4, as coarse vibrato; this clears fine vibrato.
      c->vibratoDepth = (value - kItVolumeVibratoH) * 4;
      c->itFineVibrato = 0;
    }
    // On the row tick, vibrato runs only without old effects; it runs on every later tick.
    if (!rowTick || !OldEffects(song)) Vibrato(song, c, v);
  }
}

// --- Row and effects ---

static void RowWork(SndSong* song, SndSongChannel* c, int ci, const SongCell& cell, bool& jumped) {
  // Leaving tremolo folds its last offset into the note volume, since volumeOffset is cleared for
  // every row.
  if (c->lastEffect == kS3mTremoloR && cell.effect != kS3mTremoloR) {
    c->noteVolume = SongClamp(c->noteVolume + c->volumeOffset, 0, 64);
  }
  c->lastEffect = cell.effect;
  c->volumeOffset = 0;
  // Only 1..120 are notes; the channel keeps them 0-based for note maps and periods.
  bool newNote = cell.note >= 1 && cell.note <= 120;
  if (newNote) c->note = cell.note - 1;
  if (cell.instrument) {
    c->instrument = cell.instrument;
    SongWatchInstrument(song, cell.instrument);
    // Alone, it starts no note on a channel that plays nothing (it sets the volume only); beside
    // a note of another instrument (another sample without instruments) it strikes the note again
    // with its own.
    SndSongVoice* playing = Foreground(c);
    // An instrument number alone restarts the sounding note when it names another instrument or
    // sample. On a silent channel it only sets the volume below.
    if (cell.note == 0 && playing && playing->channel && playing->channel->sample) {
      bool other = Instruments(song) ? cell.instrument > song->instrumentCount ||
                                           playing->instrument != &song->instruments[cell.instrument - 1]
                                     : playing->sampleIndex != cell.instrument;
      if (other) newNote = true;
    }
  }
  // An instrument past the count, or a channel turned off by pan bit 7, starts no note.
  if (Instruments(song) && cell.instrument > song->instrumentCount) newNote = false;
  if (song->defaultPan[ci] & 128) newNote = false;
  if (newNote) StartNote(song, c, cell);
  if (cell.instrument && !(song->defaultPan[ci] & 128)) TakeInstrumentVolume(song, c);
  SndSongVoice* v = FirstVoice(c);
  // Vibrato and arpeggio offsets rebuild each tick from 0.
  v->periodDelta = 0;
  v->pending |= kVoiceFrequency | kVoiceVolume;
  if (cell.volume) VolumeColumn(song, c, v, cell.volume, true);
  // Note 255 keys off every voice of the channel, background ones included.
  if (cell.note == 255) {
    for (SndLink* l = c->voices.next; l != &c->voices; l = l->next) KeyOff(VoiceOf(l));
  }
  // A note cut (here or SCx) stops the voice and no more: the next note without an instrument
  // number plays at the volume the channel had.
  if (cell.note == 254) SongStopVoiceNow(v);
  int p = cell.param, x = p >> 4, y = p & 15;
  switch (cell.effect) {
    case kS3mSpeedA: SongSetSpeed(song, p); break;
    // jumped is shared by all 64 channels of one row, so a C later in the row leaves the order a B
    // has set.
    case kS3mJumpB: SongBreakJump(song, 'B', p, &jumped); break;
    case kS3mBreakC:
      song->nextRow = p;
      if (!jumped) song->nextOrder = song->order + 1;
      break;
    case kS3mVolumeSlideD:
    case kS3mVibratoVolumeSlideK:
    case kS3mTonePortaVolumeSlideL:
      // D, K and L share one slide memory; a zero parameter reuses it.
      if (p) c->volSlideMem = p;
      if (cell.effect == kS3mTonePortaVolumeSlideL) c->targetPeriod = c->notePeriod;
      c->noteVolume = SongFineSlide(c->noteVolume, c->volSlideMem, 64, false);
      if (cell.effect == kS3mVibratoVolumeSlideK && !OldEffects(song)) Vibrato(song, c, v);
      break;
    case kS3mPortaDownE:
    case kS3mPortaUpF:
      if (p) c->portaMem = p;
      // E and F share portaMem with the volume column's E and F, and with G when the compatible-G
      // flag is clear.
      SongPortamentoRow(v, c->portaMem, cell.effect == kS3mPortaDownE ? 1 : -1);
      break;
    case kS3mTonePortaG:
      if (p) {
        if (song->flags & kItSongCompatibleG) c->itGMem = p;
        else c->portaMem = p;
      }
      c->targetPeriod = c->notePeriod;
      break;
    case kS3mVibratoH:
    case kS3mFineVibratoU:
      SongSetVibrato(c, x, y);
      c->itFineVibrato = cell.effect == kS3mFineVibratoU;
      if (!OldEffects(song)) Vibrato(song, c, v);
      break;
    case kS3mTremorI:
      // The on and off times count from the row's own tick; only old-effects songs add one
      // to each.
      if (p) {
        int extra = OldEffects(song) ? 1 : 0;
        // A zero digit counts as 1. I32 gives 3 ticks on and 2 off, or 4 and 3 for old effects.
        c->tremorOn = x ? x + extra : 1;
        c->tremorOff = y ? y + extra : 1;
      }
      // Tremor mutes through volumeOffset only; the note volume itself is kept for the on ticks.
      if (SongTremorTick(c)) c->volumeOffset = -c->noteVolume;
      break;
    case kS3mArpeggioJ: if (p) c->arpMem = p; break;
    case kItChannelVolumeM: c->channelVolume = p > 64 ? 64 : p; break;
    case kItChannelVolumeSlideN:
      if (p) c->itChanVolSlideMem = p;
      c->channelVolume = SongFineSlide(c->channelVolume, c->itChanVolSlideMem, 64, false);
      break;
    case kS3mOffsetO: {
      if (p) c->offsetMemory = p;
      // The high part from SAy counts 65536 frames and the O parameter 256, so SA1 with O20 gives
      // 73728. The result is capped at loopStart + loopLength - 1.
      uint32_t offset = static_cast<uint32_t>(c->offsetHigh) * 65536u + static_cast<uint32_t>(c->offsetMemory) * 256u;
      SndSample* s = v->sample;
      if (s && s->loopStart + s->loopLength > 0) {
        uint32_t last = s->loopStart + s->loopLength - 1;
        v->sampleOffset = offset > last ? last : offset;
      }
      break;
    }
    case kS3mRetrigQ:
      if (p) {
        if (x) c->retrigKind = x;
        if (y) c->retrigInterval = y;
      }
      // A note on the row starts the count; otherwise the count left by earlier rows goes on,
      // and a count at 0 retriggers at once.
      if (cell.note >= 1 && cell.note <= 120) c->retrigCounter = c->retrigInterval;
      else Retrigger(c, v);
      break;
    case kS3mTremoloR:
      SongSetTremolo(c, x, y);
      break;
    case kS3mSpecialS:
      switch (x) {
        case kS3mVibratoWaveS3: SongSetWaveform(c, false, y & 3); break;
        case kS3mTremoloWaveS4: SongSetWaveform(c, true, y & 3); break;
        case kItFinePatternDelayS6: song->finePatternDelay = y; break;
        case kItVoiceControlS7:
          for (SndLink* l = c->voices.next; l != &c->voices; l = l->next) {
            SndSongVoice* b = VoiceOf(l);
            // S70 to S72 cut, key off or fade only the channel's background voices.
            if (y <= 2 && b->background) {
              if (y == 0) SongStopVoiceNow(b);
              else if (y == 1) KeyOff(b);
              else b->fading = true;
            }
          }
          // S73 to S76 set this voice's new-note action to 0..3. S77 and S78 turn its volume
          // envelope off and on without touching the instrument.
          if (y >= 3 && y <= 6) v->nna = y - 3;
          if (y == 7) v->envFlags[0] &= ~kEnvelopeOn;
          if (y == 8) v->envFlags[0] |= kEnvelopeOn;
          break;
        // Pan is y * 4, from 0 to 60.
        case kS3mPanS8: c->pan = y * 4; v->pan = c->pan; v->surround = false; v->pending |= kVoicePan; break;
        // Channel pan 100 is what StartNote reads as centred surround for later notes.
        case kItSurroundS9: v->surround = true; c->pan = 100; break;
        case kItOffsetHighSA: c->offsetHigh = y; break;
        case kS3mPatternLoopSB: SongPatternLoop(song, c, y, true); break;
        // SEy adds y whole rows of ticks; SndItUpdate extends the row by them.
        case kS3mPatternDelaySE: song->patternDelay = y * song->speed; break;
        default: break;
      }
      break;
    case kS3mTempoT:
      // Values above 31 set the tempo. 0x0y and 0x1y are kept for SndItRow to slide the tempo on
      // each tick of the row.
      if (p > 31) SndSetSongTempo(song, p);
      else if (p) song->itTempoSlide = p;
      break;
    // Global volume runs 0..128.
    case kS3mGlobalVolumeV: song->globalVolume = p > 128 ? 128 : p; break;
    case kItGlobalVolumeSlideW:
      if (p) c->globalSlideMem = p;
      song->globalVolume = SongFineSlide(song->globalVolume, c->globalSlideMem, 128, false);
      break;
    // A parameter of 0..255 becomes pan 0..63.
    case kS3mPanX: c->pan = p >> 2; v->pan = c->pan; v->surround = false; v->pending |= kVoicePan; break;
    case kItPanbrelloY:
      // A zero digit keeps the previous speed or depth.
      if (x) c->panbrelloSpeed = x;
      if (y) c->panbrelloDepth = y;
      break;
    case kS3mSyncZ: SndQueueSongCallback(song, kQueueSync, p); break;
    default: break;
  }
}

// Ticks after the row tick: the volume column, then each effect's per-tick part from the memories
// RowWork set.
static void TickWork(SndSong* song, SndSongChannel* c, const SongCell& cell) {
  SndSongVoice* v = FirstVoice(c);
  c->volumeOffset = 0;
  if (cell.volume) VolumeColumn(song, c, v, cell.volume, false);
  int p = cell.param, x = p >> 4, y = p & 15;
  switch (cell.effect) {
    case kS3mVolumeSlideD: VolumeSlide(c, c->volSlideMem); break;
    case kS3mPortaDownE:
    case kS3mPortaUpF:
      SongPortamentoTick(v, c->portaMem, cell.effect == kS3mPortaDownE ? 1 : -1);
      break;
    case kS3mTonePortaG: TonePortamento(song, c, v); break;
    case kS3mVibratoH:
    case kS3mFineVibratoU: Vibrato(song, c, v); break;
    case kS3mTremorI:
      if (SongTremorTick(c)) c->volumeOffset = -c->noteVolume;
      break;
    case kS3mArpeggioJ: {
      // Passes the table entries of the note and of the note plus the step, for the Amiga case.
      int add = SongArpeggioStep(song, c->arpMem);
      SongArpeggio(v, add, Linear(song), ItTableEntry(v->note), ItTableEntry(v->note + add));
      break;
    }
    case kS3mVibratoVolumeSlideK:
      Vibrato(song, c, v);
      VolumeSlide(c, c->volSlideMem);
      break;
    case kS3mTonePortaVolumeSlideL:
      TonePortamento(song, c, v);
      VolumeSlide(c, c->volSlideMem);
      break;
    // The row tick slid the channel volume finely; each later tick uses SongSlide on the same
    // memory.
    case kItChannelVolumeSlideN: c->channelVolume = SongSlide(c->channelVolume, c->itChanVolSlideMem, 64); break;
    case kS3mRetrigQ:
      Retrigger(c, v);
      break;
    case kS3mTremoloR: Tremolo(c, v); break;
    case kS3mSpecialS:
      // A y of 0 counts as 1. Like note 254, it stops the voice and leaves the note volume as it
      // was.
      if (x == kS3mNoteCutSC && song->tick == (y ? y : 1)) SongStopVoiceNow(v);  // as a note cut: the volume stays
      break;
    case kItGlobalVolumeSlideW: song->globalVolume = SongSlide(song->globalVolume, c->globalSlideMem, 128); break;
    case kItPanbrelloY: Panbrello(c, v); break;
    default: break;
  }
}

// The library channel loops the sample's sustain loop from the note's start until its key-off,
// then the sample's own loop (or none: it plays to its end), going on forward from where it is.
static void FollowSustainLoop(SndSong* song, SndSongVoice* v) {
  // Only acts while the library channel plays this voice's own sample.
  SndChannel* ch = v->channel;
  if (!ch || !ch->sample || ch->sample != v->sample) return;
  const SndSample* s = ch->sample;
  // On a start that is not keyed off, the sample's sustain entry replaces the channel loop. The
  // entry must have a mode and start inside the sample.
  if ((v->pending & kVoiceStart) && !v->keyOff && song->itSustain && v->sampleIndex >= 1 &&
      v->sampleIndex <= song->sampleCount) {
    const ItSustainLoop& loop = song->itSustain[v->sampleIndex - 1];
    // A sample put in by the program may be shorter than the one the loop was read for.
    if (loop.mode != kSndLoopOff && loop.start < s->length) {
      ch->loopStart = loop.start;
      // The length is cut at the sample end.
      ch->loopLength = loop.length < s->length - loop.start ? loop.length : s->length - loop.start;
      ch->loopMode = loop.mode;
      v->onSustainLoop = true;
      return;
    }
  }
  // On a start without a usable sustain loop, or at key-off while on the sustain loop, the
  // sample's own loop takes over. It is clamped to the sample, and play goes forward.
  if ((v->pending & kVoiceStart) || (v->onSustainLoop && v->keyOff)) {
    if (!v->onSustainLoop) return;  // started with the sample's own loop
    ch->loopStart = s->loopStart < s->length ? s->loopStart : 0;
    ch->loopLength = s->loopLength < s->length - ch->loopStart ? s->loopLength : s->length - ch->loopStart;
    ch->loopMode = s->loopMode;
    ch->direction = 1;
    v->onSustainLoop = false;
  }
}

static void UpdateVoices(SndSong* song, SndSongChannel* c) {
  // The foreground voice is found once before the walk; only it takes the channel's volume.
  SndSongVoice* front = Foreground(c);
  for (SndLink* l = c->voices.next; l != &c->voices;) {
    SndSongVoice* v = VoiceOf(l);
    // The next link is read before the voice is handled, so the walk goes on if the voice leaves
    // the list.
    l = l->next;
    const ItInstrument* ins = v->instrument;
    if (ins && Instruments(song)) {
      if ((v->envFlags[0] & kEnvelopeOn) && !v->env[0].done) {
        EnvelopeStep(ins->env[0], v->env[0], v->keyOff);
        // An ended volume envelope starts the fade; one that ended at 0 stops the voice.
        if (v->env[0].done) {
          v->fading = true;
          if (v->env[0].current == 0) v->pending |= kVoiceStop;
        }
      }
      if ((v->envFlags[1] & kEnvelopeOn) && !v->env[1].done) EnvelopeStep(ins->env[1], v->env[1], v->keyOff);
      if ((v->envFlags[2] & kEnvelopeOn) && !v->env[2].done) {
        EnvelopeStep(ins->env[2], v->env[2], v->keyOff);
        int value = v->env[2].current;
        // Linear slides take 32 period units per value. Amiga slides take the table gap between
        // the note and the note plus value / 2.
        v->pitchOffset = Linear(song) ? value * 32 : ItTableEntry(v->note) - ItTableEntry(v->note + value / 2);
      }
      if (v->fading) {
        // Fading takes fadeOut from the 1024 scale each tick; at 0 the voice stops.
        v->fadeVolume -= ins->fadeOut;
        if (v->fadeVolume <= 0) {
          v->fadeVolume = 0;
          v->pending |= kVoiceStop;
        }
      }
    }
    AutoVibrato(v);
    if (v == front) {
      v->volume = c->noteVolume;
      v->volumeDelta = c->volumeOffset;
    }
    v->pending |= kVoiceVolume | kVoicePan;
  }
  // A channel with no voices clears its dummy's pending work and applies nothing.
  if (c->voices.next == &c->voices) {
    c->dummy.pending = 0;
    return;
  }
  // SongApplyPending runs while kVoiceStart is still set, and FollowSustainLoop needs it too. So
  // pending is cleared only after both, each tick.
  SongApplyPending(song, c);
  for (SndLink* l = c->voices.next; l != &c->voices;) {
    SndSongVoice* v = VoiceOf(l);
    l = l->next;
    // The channel follows the voice both ways: S8y and X turn surround off for later notes.
    if (v->channel) v->channel->surround = v->surround ? 1 : 0;
    FollowSustainLoop(song, v);
    v->pending = 0;
    SndReleaseSongVoice(song, v);
  }
}

// One tick of every channel: its row work on its row tick (tick 0, or y of SDy), the effects'
// tick work on the others, then the voices.
void SndItRow(SndSong* song) {
  bool jumped = false;
  // The slide runs on every tick of the row, up by y for 0x1y and down otherwise. It is cleared on
  // the row's last tick, since tick + 1 reaches speed there.
  if (song->itTempoSlide) {
    int t = song->itTempoSlide;
    SndSetSongTempo(song, song->tempo + ((t >> 4) == 1 ? (t & 15) : -(t & 15)));
    if (song->tick + 1 >= song->speed) song->itTempoSlide = 0;
  }
  for (int ci = 0; ci < 64; ci++) {
    SndSongChannel* c = &song->channels[ci];
    const SongCell& cell = song->itRow[ci];
    // SDy delays the row to tick y, where 0 counts as 1. The channel is skipped until then, does
    // its row work on that tick, and does tick work after.
    const bool delayed = cell.effect == kS3mSpecialS && (cell.param >> 4) == kS3mNoteDelaySD;
    int delay = delayed ? ((cell.param & 15) ? (cell.param & 15) : 1) : 0;
    if (song->tick < delay) continue;  // a delayed row is left alone until its tick
    // Every voice's period offset is rebuilt each tick, background voices included.
    for (SndLink* l = c->voices.next; l != &c->voices; l = l->next) VoiceOf(l)->periodDelta = 0;
    if (song->tick == delay) {
      RowWork(song, c, ci, cell, jumped);
    } else {
      TickWork(song, c, cell);
    }
    // Channels turned off by pan bit 7 never update their voices.
    if (!(song->defaultPan[ci] & 128)) UpdateVoices(song, c);
  }
}
