// Effect-test songs for comparing what our player plays with the reference players: one effect
// per row on one channel, a 32-frame looped wave whose pitch the zero crossings tell, at speed 6
// and tempo 125, so that every tick is one 20 ms window. Also the file variants real songs come
// in (finetuned and fast samples, 16-bit and signed S3M data, the older XM layout, the MOD tags
// of many trackers) and the trackers' own rules both reference players keep.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "tests/sound/song_groups.h"

namespace fixtures {

struct CorpusSong {
  std::string name;  // "<format>_<effect>"
  Format format;
  Song song;
  double seconds = 1.6;  // how much of it the song tests render, past its last event
};

inline const char* FormatExtension(Format f) {
  static const char* kNames[] = {"mod", "s3m", "xm", "it"};
  return kNames[f];
}

// A wave that starts loud and fades to a tenth over its 16384 frames, unlooped: where an offset
// starts it shows in the level.
inline SampleSpec FadingWave(bool sixteenBit) {
  SampleSpec s;
  s.sixteenBit = sixteenBit;
  const int length = 16384, peak = sixteenBit ? 24000 : 100;
  for (int i = 0; i < length; i++) {
    double amplitude = 1.0 - 0.9 * i / length;
    s.data.push_back(static_cast<int>(std::sin(2 * M_PI * i / 32) * amplitude * peak));
  }
  return s;
}

// A sample of three waves of 2048 frames each, looped over the middle one: 16 frames a cycle
// before the loop, 32 in it, 8 after it, each quieter than the last. Where a player starts the
// sample and where it loops show in the pitch.
inline SampleSpec ThreePartWave() {
  SampleSpec s;
  const int periods[] = {16, 32, 8}, peaks[] = {100, 70, 40};
  for (int part = 0; part < 3; part++) {
    for (int i = 0; i < 2048; i++) s.data.push_back(static_cast<int>(std::sin(2 * M_PI * i / periods[part]) * peaks[part]));
  }
  s.loopStart = 2048;
  s.loopLength = 2048;
  return s;
}

// One channel; sample 1 the looped 32-frame wave, sample 2 the fading wave.
inline Song CorpusBase(Format f, int rows) {
  Song s = BaseSong(f, rows, f == kMod ? 4 : 1);
  s.samples = {Wave(32, false), FadingWave(f == kXm || f == kIt)};
  return s;
}

// Effect number of "retrigger every y ticks" with no volume change.
inline Cell Retrigger(Format f, int y) {
  if (f == kMod || f == kXm) return Effect(0xE, 0x90 | y);
  return Effect(17, y);
}
inline Cell SetVolume(Format f, int v) {
  if (f == kMod || f == kXm) return Effect(0xC, v);
  return Cell{0, 0, v, 0, 0};
}

// A song whose first channel plays `rows` one after another, and two empty rows to end it.
inline Song Sequence(Format f, const std::vector<Cell>& rows) {
  Song s = CorpusBase(f, static_cast<int>(rows.size()) + 2);
  for (size_t r = 0; r < rows.size(); r++) s.patterns[0].cells[r][0] = rows[r];
  return s;
}

inline Cell WithEffect(Cell note, const Cell& effect) {
  note.effect = effect.effect;
  note.param = effect.param;
  return note;
}

// Rules every tracker that wrote these files keeps, and both reference players with them, and
// the file variants real songs come in.
template <class Add>
void AddTrackerRules(Format f, const Add& add) {
  Fx e = Effects(f);
  if (f == kS3m || f == kIt) {
    // A pattern loop that has run its count starts the next one after it, not at its old start
    // (which would repeat the second loop for ever).
    add("pattern_loop_resume", Sequence(f, {WithEffect(Note(f, 0, 1), Ext(f, 6, 0)), Cell{}, Ext(f, 6, 1),
                                            Note(f, 7, 1), Ext(f, 6, 1), Cell{}, Cell{}, Cell{}, Cell{}, Cell{}}));
  }
  if (f == kXm) {
    // Files saved by other trackers play FastTracker 2's arpeggio too, but for MadTracker's,
    // which steps by the tick.
    Song arpeggio = Sequence(f, {Note(f, 12, 1, e.arp, 0x47), Effect(e.arp, 0x37), Effect(e.arp, 0x37),
                                 Note(f, 0, 1, e.arp, 0x0C), Effect(e.arp, 0x0C)});
    arpeggio.xmTracker = "OpenMPT 1.28.00.00";
    add("arpeggio_openmpt", arpeggio);
    arpeggio.xmTracker = "MadTracker 2.0";
    add("arpeggio_madtracker", arpeggio);
    // Key-off with a note delay acts at the delayed tick; beside an instrument number it
    // releases the note, and lets a note without a volume envelope fade out where a key-off
    // alone cuts it. Instruments 1 and 4 have no volume envelope (4 fades out), 3 a sustained one.
    const Cell off = {97, 0, -1, 0, 0};
    InstrumentSpec sustained;
    sustained.sample = 0;
    sustained.volume.points = {{0, 64}, {10, 48}, {40, 8}};
    sustained.volume.sustain = 1;
    sustained.fadeOut = 512;
    InstrumentSpec fading;
    fading.sample = 0;
    fading.fadeOut = 1024;
    Song delayed = Sequence(f, {Note(f, 12, 1), Cell{}, WithEffect(off, Ext(f, 0xD, 4)), Cell{}, Note(f, 12, 3),
                                Cell{}, WithEffect(off, Ext(f, 0xD, 3)), Cell{}, Note(f, 12, 3), Cell{}, {97, 3, -1, 0, 0},
                                Cell{}, Note(f, 7, 4), {97, 4, -1, 0, 0}});
    delayed.instruments.push_back(sustained);
    delayed.instruments.push_back(fading);
    // The whole song: its last note fades out over the two rows after its key-off.
    add("keyoff_delay_instrument", delayed).seconds = 2.0;
    // A volume envelope of one point holds its level, and a key-off lets the note fade.
    InstrumentSpec single;
    single.sample = 0;
    single.volume.points = {{0, 24}};
    single.volumeEnvelopeOn = true;
    single.fadeOut = 256;
    Song one = Sequence(f, {Note(f, 12, 3), Cell{}, Cell{}, off, Cell{}, Cell{}, Note(f, 7, 3)});
    one.instruments.push_back(single);
    add("one_point_envelope", one);
    // An instrument of more than 16 samples, its notes mapped across all of them.
    Song many = Sequence(f, {Note(f, 0, 3), Cell{}, Note(f, 12, 3), Cell{}, Note(f, 24, 3), Cell{}, Note(f, 31, 3)});
    InstrumentSpec wide;
    for (int k = 0; k < 20; k++) {
      wide.sampleSet.push_back(static_cast<int>(many.samples.size()));
      many.samples.push_back(Wave(16 + 4 * k, false));
    }
    for (int n = 0; n < 96; n++) wide.keyMap.push_back(std::clamp((n - 36) / 2, 0, 19));
    many.instruments.push_back(wide);
    add("many_samples", many);
  }
  if (f == kS3m || f == kIt) {
    // A tone portamento with a note on a channel that has played nothing starts the note at its
    // own pitch; on the next note it slides; after a note cut (S3M: note off) it starts again.
    const Cell cut = {f == kIt ? 254 : 255, 0, -1, 0, 0};
    add("porta_idle_channel", Sequence(f, {Note(f, 7, 1, e.porta, 0x08), Cell{}, Cell{}, Note(f, 0, 1, e.porta, 0x08),
                                           Cell{}, Cell{}, Cell{}, cut, Cell{}, Note(f, 5, 1, e.porta, 0x08), Cell{},
                                           Cell{}}))
        .seconds = 2.0;
  }
  if (f == kIt) {
    // The volume column's pitch slides: E4 (109) lowers the pitch and F4 (119) raises it, as the
    // E and F effects do, on every tick but the row's.
    Cell down = Note(f, 0, 1), up = Note(f, 0, 1);
    down.volume = 109;
    up.volume = 119;
    add("volume_column_slides", Sequence(f, {down, Cell{0, 0, 109, 0, 0}, Cell{}, up, Cell{0, 0, 119, 0, 0}, Cell{}}));
    // The volume column's slides share their memory with the E and F effects: E00 after a
    // column E2 slides as E08 would, and a column F0 after F04 as F04 does.
    Cell columnDown = Note(f, 0, 1);
    columnDown.volume = 107;
    add("volume_column_slide_memory", Sequence(f, {columnDown, Effect(5, 0), Cell{}, Note(f, 0, 1, 6, 0x04),
                                                   Cell{0, 0, 115, 0, 0}, Cell{}}));
    // Surround (S91) holds for the channel's notes until S8y or X sets a pan; then they sound
    // in phase on both sides again.
    const Cell surround = Effect(19, 0x91), left = Ext(f, 8, 2), centre = Effect(e.pan, 0x80);
    add("surround_off", Sequence(f, {WithEffect(Note(f, 0, 1), surround), Cell{}, Cell{}, WithEffect(Note(f, 7, 1), centre),
                                     Cell{}, Cell{}, WithEffect(Note(f, 12, 1), surround), Cell{}, left, Cell{}, Cell{},
                                     Note(f, 0, 1), Cell{}}));
    // A sample's sustain loop plays while the note is held, its normal loop after the key-off:
    // here the first third (16-frame cycles) looped forward, then the middle one (32) ping-pong.
    Song held = Sequence(f, {Note(f, 0, 3), Cell{}, Cell{}, Cell{}, Cell{255, 0, -1, 0, 0}, Cell{}, Cell{}, Cell{},
                             Note(f, 7, 3), Cell{}, Cell{}});
    SampleSpec parts = ThreePartWave();
    parts.pingPong = true;
    parts.sustainStart = 0;
    parts.sustainLength = 2048;
    held.samples.push_back(parts);
    held.instruments.push_back(InstrumentSpec{});
    held.instruments.back().sample = 2;
    add("sustain_loop", held);
    // An instrument number alone (3 plays an 8-frame wave, 1 the 32-frame one) starts no note on
    // a channel that plays nothing, after a note cut or before any note, but sets the volume for
    // the next note without one; beside a note of another instrument it strikes the note again
    // with its own; beside a note of its own it sets the volume back. With instruments and with
    // samples alone.
    const Cell cut = {254, 0, -1, 0, 0}, three = {0, 3, -1, 0, 0}, one = {0, 1, -1, 0, 0};
    const std::pair<const char*, std::vector<Cell>> alone[] = {
        {"after_cut", {Note(f, 0, 1), Cell{}, cut, three, Cell{}, Note(f, 7, 0), Cell{}, Cell{}}},
        {"first", {one, Cell{}, Cell{}, Note(f, 7, 0), Cell{}, Cell{}}},
        {"other", {Note(f, 0, 1), Cell{}, Cell{0, 0, 1, 0, 0}, Cell{}, three, Cell{}, Note(f, 7, 0), Cell{}, Cell{}}},
        {"same", {Cell{NoteC(f), 1, 21, 0, 0}, Cell{}, one, Cell{}, Cell{}, Cell{}}},
    };
    for (const auto& [name, rows] : alone) {
      Song q = Sequence(f, rows);
      q.samples.push_back(Wave(8, false));
      q.instruments.push_back(InstrumentSpec{});
      q.instruments.back().sample = 2;
      add(std::string("instrument_alone_") + name, q);
      q.instruments.clear();
      add(std::string("sample_alone_") + name, q);
    }
    // A note cut stops the voice only: the next note without an instrument number plays at the
    // volume it had.
    add("note_cut", Sequence(f, {Note(f, 0, 1), Cell{}, Cell{254, 0, -1, 0, 0}, Cell{}, Note(f, 7, 0), Cell{},
                                 Note(f, 12, 0, 0, 0)}));
    add("note_cut_effect", Sequence(f, {Note(f, 0, 1), Ext(f, 0xC, 2), Cell{}, Note(f, 7, 0), Cell{}}));  // SC2
    // Instruments of trackers before 2.0: the channel's pan holds, and their volume envelope
    // of nodes plays.
    Song old = Sequence(f, {Note(f, 0, 1), Cell{}, Cell{}, Cell{}, Note(f, 7, 3), Cell{}, Cell{}, Cell{}, Note(f, 0, 1)});
    old.itOldInstruments = true;
    old.itPans = {0};
    InstrumentSpec falling;
    falling.sample = 0;
    falling.volume.points = {{0, 64}, {12, 16}};
    old.instruments.push_back(falling);
    add("old_instruments", old);
    // Samples played without instruments sound as loud as through an instrument.
    Song plain = Sequence(f, {Note(f, 0, 1), Cell{}, Cell{}, Note(f, 7, 2), Cell{}, Cell{}, Note(f, 12, 1)});
    plain.instruments.clear();
    add("no_instruments", plain);
  }
  if (f == kS3m) {
    // The order list ends at its first end marker (255); what follows it is not played.
    Song ends = CorpusBase(f, 8);
    ends.orders = {0, 255, 1};
    ends.patterns.push_back(MakePattern(8, 1));
    ends.patterns[0].cells[0][0] = Note(f, 0, 1);
    ends.patterns[0].cells[3][0] = Effect(e.brk, 0);
    ends.patterns[1].cells[0][0] = Note(f, 7, 1);
    add("order_end_marker", ends);
    // Bxx counts positions in the order list, skip markers (254) included: B03 goes to the
    // pattern after the second marker.
    Song skips = CorpusBase(f, 8);
    skips.orders = {0, 254, 254, 1, 2};
    skips.patterns.push_back(MakePattern(8, 1));
    skips.patterns.push_back(MakePattern(8, 1));
    skips.patterns[0].cells[0][0] = Note(f, 0, 1);
    skips.patterns[0].cells[3][0] = Effect(e.jump, 3);
    skips.patterns[1].cells[0][0] = Note(f, 7, 1);
    skips.patterns[2].cells[0][0] = Note(f, 12, 1);
    add("jump_past_skip_markers", skips);
    // One parameter memory for the effects that share it in Scream Tracker 3: a slide with no
    // value takes the last value of any of them.
    add("shared_memory", Sequence(f, {Note(f, 12, 1, e.volSlide, 0x02), Effect(e.down, 0), Effect(e.up, 0),
                                      Effect(e.volSlide, 0x20), Effect(e.down, 0), Note(f, 12, 1, e.porta, 0x08),
                                      Note(f, 0, 0, e.down, 0), Effect(e.porta, 0)}));
  }
  if (f == kMod) {
    // The tags and layouts of other trackers' MODs, and the first Soundtracker's 15 samples.
    // (TakeTracker's TDZ1-3 load as well, but libxmp refuses them, so they are not compared.)
    struct Variant {
      const char* name;
      const char* tag;
      int channels;
    };
    const Variant variants[] = {{"flt8", "FLT8", 8},   {"fa04", "FA04", 4},   {"fa06", "FA06", 6},
                                {"fa08", "FA08", 8},   {"cd61", "CD61", 6},   {"cd81", "CD81", 8},
                                {"mk_amp", "M&K!", 4}, {"fest", "FEST", 4},   {"nt", "N.T.", 4},
                                {"2chn", "2CHN", 2},   {"soundtracker", "", 4}};
    for (const Variant& v : variants) {
      Song s = BaseSong(f, 12, v.channels);
      s.samples = {Wave(32, false), FadingWave(false)};
      s.orders = {0, 1};
      s.patterns.push_back(MakePattern(12, v.channels));
      auto& a = s.patterns[0].cells;
      auto& b = s.patterns[1].cells;
      a[0][0] = Note(f, 0, 1);
      a[4][v.channels - 1] = Note(f, 7, 1);
      a[5][0] = Effect(0xC, 0);
      a[8][0] = Note(f, 12, 2);
      a[11][0] = Effect(0xD, 0);
      b[0][v.channels - 1] = Note(f, 5, 1);
      b[3][0] = Note(f, 3, 1);
      s.modTag = v.tag;
      s.modSoundtracker = !*v.tag;
      add(std::string("tag_") + v.name, s);
    }
    // Soundtracker counts a loop start in bytes, and a sample looped from past its start plays
    // from there, its loop alone.
    Song looped = Sequence(f, {Note(f, 0, 2), Cell{}, Cell{}, Cell{}, Note(f, 7, 2), Cell{}, Cell{}, Note(f, 0, 1)});
    looped.samples[1] = ThreePartWave();
    looped.modSoundtracker = true;
    add("soundtracker_loop", looped);
    // Real Soundtracker files come with loops that run past their sample's end: they play.
    Song past = Sequence(f, {Note(f, 0, 1), Cell{}, Cell{}, Note(f, 7, 1), Cell{}, Cell{}});
    past.modSoundtracker = true;
    past.samples[0].loopStart = 16;
    past.samples[0].loopLength = 32;
    add("soundtracker_loop_past_end", past);
  }
  if (f != kIt) {
    // F00 (S3M A00) changes nothing (a speed of 0 would make every tick a row).
    add("speed_0", Sequence(f, {Note(f, 0, 1), Note(f, 4, 1), Effect(e.speed, 0), Note(f, 7, 1), Cell{}, Cell{},
                                Note(f, 12, 1)}));
  }
}

inline std::vector<CorpusSong> EffectCorpus() {
  std::vector<CorpusSong> out;
  for (Format f : {kMod, kS3m, kXm, kIt}) {
    Fx e = Effects(f);
    bool st = f == kS3m || f == kIt;
    auto add = [&](const std::string& name, const Song& s) -> CorpusSong& {
      out.push_back({std::string(FormatExtension(f)) + "_" + name, f, s});
      return out.back();
    };
    // A note an octave up, retriggered: the retriggered note keeps its pitch and the volume set
    // since.
    add("retrigger", Sequence(f, {Note(f, 12, 1), Retrigger(f, 3), SetVolume(f, 24), Retrigger(f, 2), Note(f, 7, 1),
                                  Retrigger(f, 4)}));
    Song arpeggio = Sequence(f, {Note(f, 12, 1, e.arp, 0x47), Effect(e.arp, 0x37), Effect(e.arp, st ? 0 : 0x37),
                                 Effect(e.up, 0x02), Effect(e.arp, 0x47), Effect(e.down, 0x02),
                                 Note(f, 0, 1, e.arp, 0x0C), Effect(e.up, 0x01)});
    add("arpeggio", arpeggio);
    if (st) {
      // A sample at twice the usual rate: the steps scale with it.
      arpeggio.samples[0].c5speed = 16726;
      add("arpeggio_fast_sample", arpeggio);
    }
    if (f == kXm) {
      // Rows longer than 16 ticks, where the step no longer follows the ticks left in the row.
      arpeggio.speed = 18;
      add("arpeggio_slow", arpeggio);
    }
    int waves = st ? 3 : 4;  // vibrato waveform: S3y, E4y
    add("vibrato", Sequence(f, {Note(f, 12, 1, e.vib, 0x48), Effect(e.vib, 0), Effect(e.vib, 0x8C), Ext(f, waves, 1),
                                Effect(e.vib, 0x48), Ext(f, waves, 2), Effect(e.vib, 0x48), Effect(e.vibVol, 0x01),
                                st ? Effect(21, 0x4F) : Cell{}}));
    add("tremolo", Sequence(f, {Note(f, 12, 1, e.trem, 0x48), Effect(e.trem, 0), Effect(e.trem, 0x8C),
                                Ext(f, st ? 4 : 7, 2), Effect(e.trem, 0x48), SetVolume(f, 40)}));
    if (f != kMod) {
      int tremor = f == kXm ? 29 : 9;
      add("tremor", Sequence(f, {Note(f, 12, 1, tremor, 0x21), Effect(tremor, 0), Effect(tremor, 0x13),
                                 Effect(tremor, 0), Effect(tremor, 0x00)}));
    }
    add("offset", Sequence(f, {Note(f, 12, 2, e.offset, 0x10), Note(f, 12, 0, e.offset, 0),
                               Note(f, 12, 0, e.offset, 0x28), Retrigger(f, 3), Note(f, 12, 0, e.offset, 0),
                               Note(f, 12, 2)}));
    add("slides", Sequence(f, {Note(f, 12, 1, e.up, 0x08), Effect(e.down, 0x08), Effect(e.up, f == kMod ? 0x08 : 0),
                               st ? Effect(e.up, 0xF3) : Ext(f, 1, 3), st ? Effect(e.down, 0xE7) : Ext(f, 2, 3),
                               Note(f, 19, 1, e.porta, 0x10), Effect(e.porta, 0), Note(f, 10, 0, e.portaVol, 0x02),
                               Effect(e.porta, 0)}));
    if (f == kMod || f == kS3m) {
      // Slides far past the top and the bottom of the range (the top of the MOD table is B-3).
      std::vector<Cell> rows = {Note(f, f == kMod ? 23 : 24, 1, e.up, 0x40)};
      for (int r = 1; r < 6; r++) rows.push_back(Effect(e.up, 0x40));
      rows.push_back(Note(f, -12, 1, e.down, 0x40));
      for (int r = 7; r < 14; r++) rows.push_back(Effect(e.down, 0x7F));
      Song limits = Sequence(f, rows);
      add("period_limits", limits);
      if (f == kS3m) {
        limits.amigaLimits = true;
        add("period_limits_amiga", limits);
      }
    }
    add("volume_slide", Sequence(f, {Note(f, 12, 1, e.volSlide, 0x04), Effect(e.volSlide, f == kMod ? 0x04 : 0),
                                     Effect(e.volSlide, 0x30), st ? Effect(e.volSlide, 0xF8) : Ext(f, 0xB, 8),
                                     st ? Effect(e.volSlide, 0x4F) : Ext(f, 0xA, 4),
                                     st ? Effect(e.volSlide, 0) : Ext(f, 0xA, 0)}));
    add("delay_cut", Sequence(f, {Note(f, 12, 1), Ext(f, 0xC, 3), WithEffect(Note(f, 7, 1), Ext(f, 0xD, 2)), Cell{},
                                  WithEffect(Note(f, 12, 1), Ext(f, 0xD, 4))}));
    if (f != kIt) {
      // Samples packed to 4 bits (1 and 3) between plain ones: each plays, and so do the plain
      // ones stored after them.
      Song s = Sequence(f, {Note(f, 12, 1), Cell{}, Note(f, 12, 2), Cell{}, Note(f, 7, 3), Cell{}, Note(f, 12, 4)});
      s.samples[0].adpcm = true;
      s.samples.push_back(FadingWave(false));
      s.samples.back().adpcm = true;
      s.samples.push_back(Wave(32, false));
      for (int i = 2; f == kXm && i < 4; i++) {
        s.instruments.push_back(InstrumentSpec{});
        s.instruments.back().sample = i;
      }
      add("adpcm", s);
    }
    if (f != kIt) {
      // E5x (S2x) tunes one channel's note (7/8 of a semitone up): the same sample struck before
      // it and on another channel after it keeps the sample's tuning.
      Song s = CorpusBase(f, 8);
      s.channels = std::max(s.channels, 2);
      s.patterns[0] = MakePattern(8, s.channels);
      auto& c = s.patterns[0].cells;
      c[0][0] = Note(f, 12, 1);
      c[2][0] = WithEffect(Note(f, 12, 1), f == kS3m ? Effect(19, 0x2F) : Effect(0xE, f == kMod ? 0x57 : 0x5F));
      c[4][0] = SetVolume(f, 0);
      c[4][1] = Note(f, 12, 1);
      c[6][1] = SetVolume(f, 0);
      add("finetune_per_channel", s);
    }
    if (f == kMod) {
      // Finetuned samples, and E5x on a note.
      Song s = Sequence(f, {Note(f, 12, 1), Note(f, 12, 3), Note(f, 12, 4), Note(f, 12, 5), Note(f, 12, 6),
                            Note(f, 12, 1, 0xE, 0x53), Note(f, 0, 3, 0, 0x37)});
      for (int ft : {5, 13, 7, 8}) {
        s.samples.push_back(Wave(32, false));
        s.samples.back().finetune = ft;
      }
      add("finetune", s);
      // The same song with bytes after its samples, as some trackers leave; then with a
      // pattern stored that no order plays.
      s.modTrailingBytes = 3000;
      add("trailing_bytes", s);
      s.modTrailingBytes = 0;
      s.patterns.push_back(MakePattern(64, s.channels));
      s.patterns[1].cells[0][0] = Note(f, 0, 2);
      add("unplayed_pattern", s);
    }
    if (f == kS3m) {
      // A fast 8-bit sample, a 16-bit sample; then both again from a file of signed samples.
      Song s = Sequence(f, {Note(f, 0, 1), Cell{}, Note(f, 0, 3), Cell{}, Note(f, 12, 2)});
      s.samples[0].c5speed = 22050;
      s.samples.push_back(Wave(32, true));
      s.samples.back().c5speed = 11025;
      add("samples", s);
      s.s3mSigned = true;
      add("samples_signed", s);
      // The pan table: channel 0's entry is taken, channel 1's lacks the flag and leaves the
      // channel where its setting puts it.
      Song pans = CorpusBase(f, 8);
      pans.channels = 2;
      for (Pattern& p : pans.patterns) p = MakePattern(p.rows, 2);
      pans.patterns[0].cells[0][0] = Note(f, 0, 1);
      pans.patterns[0].cells[3][0] = {255, 0, -1, 0, 0};  // note off
      pans.patterns[0].cells[3][1] = Note(f, 0, 1);
      pans.s3mPans = {0x2A, 0x13};
      add("pan_table", pans);
      // A sample at the highest rate: the period stops at its floor; fine and extra-fine slides
      // up to 0 end the note.
      Song fast = Sequence(f, {Note(f, 11, 1), Cell{}, Effect(e.up, 0xF8), Note(f, 11, 1), Effect(e.up, 0xFF), Cell{},
                               Note(f, 11, 1), Effect(e.up, 0xEF), Effect(e.up, 0xEF), Effect(e.up, 0xEF),
                               Effect(e.up, 0xEF)});
      fast.samples[0].c5speed = 65535;
      add("period_floor", fast);
      // A note without an instrument number starts where the last offset did.
      add("offset_memory", Sequence(f, {Note(f, 12, 2, e.offset, 0x20), Cell{}, Note(f, 12, 0), Cell{}, Note(f, 12, 2),
                                        Cell{}, Note(f, 12, 0), Note(f, 12, 0, e.offset, 0x30), Note(f, 7, 0)}));
    }
    if (f == kXm) {
      // Key-off: with a sustained envelope and fade-out, by note and by K at a tick, and on an
      // instrument without an envelope.
      const Cell off = {97, 0, -1, 0, 0};
      Song s = Sequence(f, {Note(f, 12, 3), Cell{}, Cell{}, off, Cell{}, Cell{}, Note(f, 12, 3), Cell{},
                            Effect(20, 3), Cell{}, Note(f, 12, 1), off, Note(f, 12, 1), Effect(20, 2)});
      InstrumentSpec env;
      env.sample = 0;
      env.volume.points = {{0, 64}, {10, 40}, {30, 0}};
      env.volume.sustain = 1;
      env.fadeOut = 2048;
      s.instruments.push_back(env);
      add("keyoff", s);
      // K00 on a row with a note: the note is not played and the playing one is released. On
      // an instrument without a volume envelope (4), K00 with an instrument number or a volume
      // column lets the note fade out; alone it cuts it.
      InstrumentSpec fading;
      fading.sample = 0;
      fading.fadeOut = 1024;
      s.instruments.push_back(fading);
      const Cell k00 = Effect(20, 0);
      Song k = Sequence(f, {Note(f, 12, 3), Cell{}, WithEffect(Note(f, 7, 3), k00), Cell{}, Note(f, 12, 4),
                            Cell{0, 4, -1, 20, 0}, Cell{}, Note(f, 12, 4), Cell{0, 0, 0xC8, 20, 0}, Cell{},
                            Note(f, 12, 4), k00});
      k.instruments = s.instruments;
      add("keyoff_k00", k);
      // Files saved by other trackers play by FastTracker 2's rules too.
      k.xmTracker = "OpenMPT 1.28.00.00";
      add("keyoff_k00_openmpt", k);
      // The older layout: instruments before patterns, sample data after them; then a header
      // that counts more instruments than the file holds.
      Song old = Sequence(f, {Note(f, 12, 1), Cell{}, Cell{}, Cell{}, Note(f, 7, 2)});
      old.xmVersion = 0x102;
      add("layout_0102", old);
      old.xmVersion = 0x104;
      old.xmMissingInstruments = 3;
      add("missing_instruments", old);
    }
    AddTrackerRules(f, add);
  }
  return out;
}

}  // namespace fixtures
