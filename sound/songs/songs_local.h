// Inside the song player: the song, tracker channel and voice records, and the tick engine and
// effect routines the four formats build on (their loaders read through platform/byte_cursor.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/byte_cursor.h"
#include "sound/songs/songs.h"
#include "sound/sound_local.h"

// One unpacked cell: note (1-based; 254 cut, 255 off, 0 none), instrument, volume column
// (stored + 1 for S3M and IT, 0 none), effect, parameter.
struct SongCell {
  uint8_t note, instrument, volume, effect, param;
};

// --- Effect numbers, as a cell's `effect` holds them; each name ends in the letter trackers show.
// MOD effects 0-F, which XM keeps with the same numbers and letters.
enum ModEffect : uint8_t {
  kModArpeggio0 = 0x0,
  kModPortaUp1 = 0x1,
  kModPortaDown2 = 0x2,
  kModTonePorta3 = 0x3,
  kModVibrato4 = 0x4,
  kModTonePortaVolumeSlide5 = 0x5,
  kModVibratoVolumeSlide6 = 0x6,
  kModTremolo7 = 0x7,
  kModPan8 = 0x8,
  kModOffset9 = 0x9,
  kModVolumeSlideA = 0xA,
  kModJumpB = 0xB,
  kModVolumeC = 0xC,
  kModBreakD = 0xD,
  kModExtendedE = 0xE,     // its own effect in the parameter's high digit (below)
  kModSpeedOrTempoF = 0xF,
};
// The extended effects: x of MOD and XM Exy.
enum ModExtendedEffect : uint8_t {
  kModFinePortaUpE1 = 0x1,
  kModFinePortaDownE2 = 0x2,
  kModVibratoWaveE4 = 0x4,
  kModFinetuneE5 = 0x5,
  kModPatternLoopE6 = 0x6,
  kModTremoloWaveE7 = 0x7,
  kModPanE8 = 0x8,
  kModRetrigE9 = 0x9,
  kModFineVolumeUpEA = 0xA,
  kModFineVolumeDownEB = 0xB,
  kModNoteCutEC = 0xC,
  kModNoteDelayED = 0xD,
  kModPatternDelayEE = 0xE,
};
// XM's effects past F: G is 16 and so on to Z, 35.
enum XmEffect : uint8_t {
  kXmGlobalVolumeG = 16,
  kXmGlobalVolumeSlideH = 17,
  kXmKeyOffK = 20,
  kXmEnvelopePositionL = 21,
  kXmPanSlideP = 25,
  kXmRetrigR = 27,
  kXmTremorT = 29,
  kXmExtraFinePortaX = 33,  // x of Xxy below
  kXmSyncZ = 35,
  kXmLastEffect = 35,       // a higher number is no effect
};
enum XmExtraFineEffect : uint8_t { kXmExtraFineUpX1 = 1, kXmExtraFineDownX2 = 2 };
// The high digit of an XM volume column byte. 0x10-0x50 set the volume 0-64, one name a digit
// (kXmVolumeSet20: the volumes 0x20-0x2F).
enum XmVolumeColumn : uint8_t {
  kXmVolumeSet00 = 0x1,
  kXmVolumeSet10 = 0x2,
  kXmVolumeSet20 = 0x3,
  kXmVolumeSet30 = 0x4,
  kXmVolumeSet40 = 0x5,
  kXmVolumeSlideDown = 0x6,
  kXmVolumeSlideUp = 0x7,
  kXmVolumeFineDown = 0x8,
  kXmVolumeFineUp = 0x9,
  kXmVolumeVibratoSpeed = 0xA,
  kXmVolumeVibrato = 0xB,
  kXmVolumePan = 0xC,
  kXmVolumePanSlideLeft = 0xD,
  kXmVolumePanSlideRight = 0xE,
  kXmVolumeTonePorta = 0xF,
};
// S3M effects: the letters A-Z as 1-26. IT keeps S3M's letters and numbers, and adds M, N, P, W
// and Y.
enum S3mEffect : uint8_t {
  kS3mSpeedA = 1,
  kS3mJumpB = 2,
  kS3mBreakC = 3,
  kS3mVolumeSlideD = 4,
  kS3mPortaDownE = 5,
  kS3mPortaUpF = 6,
  kS3mTonePortaG = 7,
  kS3mVibratoH = 8,
  kS3mTremorI = 9,
  kS3mArpeggioJ = 10,
  kS3mVibratoVolumeSlideK = 11,
  kS3mTonePortaVolumeSlideL = 12,
  kItChannelVolumeM = 13,
  kItChannelVolumeSlideN = 14,
  kS3mOffsetO = 15,
  kS3mRetrigQ = 17,
  kS3mTremoloR = 18,
  kS3mSpecialS = 19,         // its own effect in the parameter's high digit (below)
  kS3mTempoT = 20,
  kS3mFineVibratoU = 21,
  kS3mGlobalVolumeV = 22,
  kItGlobalVolumeSlideW = 23,
  kS3mPanX = 24,
  kItPanbrelloY = 25,
  kS3mSyncZ = 26,
  kS3mLastEffect = 26,       // a higher number is no effect
};
// x of S3M and IT Sxy: the kS3m ones both formats play (S2 and SA S3M only), the kIt ones IT's.
enum S3mSpecialEffect : uint8_t {
  kS3mFinetuneS2 = 0x2,
  kS3mVibratoWaveS3 = 0x3,
  kS3mTremoloWaveS4 = 0x4,
  kItFinePatternDelayS6 = 0x6,
  kItVoiceControlS7 = 0x7,   // past notes' cut, off and fade; new note action; volume envelope
  kS3mPanS8 = 0x8,
  kItSurroundS9 = 0x9,
  kS3mStereoPanSA = 0xA,     // the old stereo control: 0-7 right of centre, 8-F left
  kItOffsetHighSA = 0xA,
  kS3mPatternLoopSB = 0xB,
  kS3mNoteCutSC = 0xC,
  kS3mNoteDelaySD = 0xD,
  kS3mPatternDelaySE = 0xE,
};
// IT's volume column as the file stores it (a cell holds it + 1): the volume 0-64, the pan 128-192,
// and the lettered commands, each the first of ten values whose offset is the command's digit.
enum ItVolumeColumn : uint8_t {
  kItVolumeFineUpA = 65,
  kItVolumeFineDownB = 75,
  kItVolumeSlideUpC = 85,
  kItVolumeSlideDownD = 95,
  kItVolumePortaDownE = 105,
  kItVolumePortaUpF = 115,
  kItVolumePan = 128,
  kItVolumeTonePortaG = 193,
  kItVolumeVibratoH = 203,
  kItVolumeHighest = 212,        // H9: a higher value is no volume column
  kItVolumeCommandValues = 10,  // the values of one lettered command
};
// The value is one of the lettered command's ten.
inline bool ItVolumeCommandIs(int value, ItVolumeColumn command) {
  return value >= command && value < command + kItVolumeCommandValues;
}

struct SongPattern {
  int rows;
  uint8_t* data;   // unpacked cells (rows x channels), or IT's packed bytes
  uint32_t bytes;  // IT: packed length
};

// Pending-change bits of a voice.
enum : uint8_t { kVoiceFrequency = 1, kVoiceVolume = 2, kVoicePan = 4, kVoiceStart = 8, kVoiceStop = 32 };

struct SongEnvelopeState {
  int tick, index, value, slope, current;  // value and slope are 16.16
  bool done;
};

struct SndSongChannel;
struct ItInstrument;
struct SndMidiRecord;  // midi.cpp: a MIDI song's events, synthesizer and play position

// The song's view of one library channel (or a channel's dummy voice, which never sounds).
struct SndSongVoice {
  SndLink link;              // in the tracker channel's voice list
  SndSongChannel* owner;
  SndChannel* channel;       // null for the dummy voice
  SndSample* sample;         // what a start plays; null = "Invalid Sample"
  bool inUse;
  uint8_t pending;
  int period, volume, pan, volumeDelta, periodDelta;
  uint32_t sampleOffset;
  SongEnvelopeState env[3];  // volume, pan, pitch
  int fadeVolume;
  bool keyOff, fading;
  int autoVibPos, autoVibSweep;
  // IT
  const ItInstrument* instrument;
  int note, sampleIndex;
  bool background;
  int nna;
  uint8_t envFlags[3];
  int sampleVolume, panOffset, pitchOffset;
  bool surround;
  bool onSustainLoop;        // its library channel loops the sample's sustain loop
  uint32_t startedTick;      // for the background-voice cap
};

struct SndSongChannel {
  SndLink voices;
  SndSongVoice dummy;
  int sample, instrument, note, realNote;
  int notePeriod, targetPeriod, portaSpeed;
  // MOD: the tuning as a frequency (0 untuned), taken from the sample with an instrument number;
  // XM: -128..127, taken from the sample by each struck note. E5x sets it for this channel only.
  int finetune;
  int vibratoPos, vibratoSpeed, vibratoDepth;
  int tremoloPos, tremoloSpeed, tremoloDepth;
  int panbrelloPos, panbrelloSpeed, panbrelloDepth;
  uint8_t waveControl;       // vibrato waveform bits 0-3, tremolo 4-7
  int lastEffect;
  int loopRow, loopCount;
  int offsetMemory, offsetHigh;
  uint32_t noteOffset;       // S3M: where the last note started in its sample
  int channelVolume, pan;
  int savedVolume, savedPeriod, savedPan;
  // S3M / XM / IT memories
  int volSlideMem, portaMem, arpMem, retrigKind, retrigInterval, retrigCounter;
  int tremorOn, tremorOff, tremorCount;  // phase lengths; ticks left in the phase
  bool tremorRunning, tremorMuted;       // the cycle has started; the phase is the silent one
  int slideUpMem, slideDownMem, fineUpMem, fineDownMem, fineVolMem, xfineUpMem, xfineDownMem, panSlideMem;
  int globalSlideMem;
  int sharedMemory;          // S3M: the last parameter of any effect (D, E, F, I-L, Q, R use it)
  int itGMem, itFineVibrato, itVolColMem, itChanVolSlideMem, itPanSlideMem, itVibratoMem;
  int noteVolume, volumeOffset;
  bool surround, reached, delayed;
};

struct SongCallbackQueue {
  SndSongCallback callback;
  int step;
  uint8_t values[256];
  int32_t due[256];          // -1 empty
  int write, read;
};
enum { kQueueRow = 0, kQueueOrder = 1, kQueueSync = 2, kQueueInstrument = 3 };

struct SongHistory {
  uint8_t order, row;
  int32_t clock;
};

// XM and IT instruments share this record; the fields a format does not use stay 0.
// SongEnvelope::flags, and a voice's copy of them (XM's file keeps the first three so).
enum : uint8_t {
  kEnvelopeOn = 1,
  kEnvelopeSustain = 2,
  kEnvelopeLoop = 4,
  kEnvelopeCarry = 8,        // IT: a new note goes on from where the last one's envelope stood
};
struct SongEnvelope {
  uint8_t flags;             // kEnvelope...
  uint8_t points, sustainBegin, sustainEnd, loopBegin, loopEnd;
  int16_t x[25];
  int8_t y[25];
};
// XM and IT envelopes: at a point, the straight line to the next one starts (16.16 fixed point).
void SongEnvelopeSegment(const SongEnvelope& e, SongEnvelopeState& s);

struct ItInstrument {
  uint8_t nna, dct, dca;
  int fadeOut;
  int8_t pitchPanSeparation;
  uint8_t pitchPanCentre, globalVolume, defaultPan;
  uint8_t samples;
  uint8_t noteMap[120][2];   // note, sample (1-based) for IT; XM uses [n][1] as 0-based sample
  SongEnvelope env[3];
  uint8_t vibType, vibSweep, vibDepth, vibRate;
  int sampleBase;            // XM: the song sample of local sample 0
};

// IT: a sample's sustain loop, played while the note is held (mode kSndLoopOff: none).
struct ItSustainLoop {
  uint32_t start, length;
  uint8_t mode;
};

struct SndSong {
  SndLink link;              // in the list of playing songs; itself when not playing
  SndLink allLink;           // in the list of loaded songs
  SndDspUnit* unit;          // while playing: its channel list is the song's voice list
  uint8_t type;
  char name[256];
  SongPattern* patterns;
  SndSample** samples;
  ItInstrument* instruments;
  SndSongChannel* channels;
  SndSongVoice* voices;      // one per library channel while playing
  int voiceCount;
  int samplesLeft, samplesPerTick;
  int length, patternCount, patternSlots, instrumentCount, sampleCount, channelCount;
  int defaultSpeed, defaultTempo;
  uint8_t defaultPan[64], defaultVolume[64];
  uint8_t initialGlobalVolume;
  int masterVolume;
  float panSeparation;
  int globalVolume;
  uint8_t orders[256];
  uint16_t restart;
  uint16_t flags;            // kXmSong..., kS3mSong... or kItSong... (below)
  bool ft2Arpeggio;          // XM: FastTracker 2's arpeggio order (not MadTracker's or Skale's)
  bool paused, playing, finished;
  bool endAhead;             // the next row starts the restart order: finished is set then
  int tick, speed, tempo, row, order, patternDelay, finePatternDelay, nextRow, nextOrder;
  int32_t clock;
  int historyIndex, historyLength;
  SongHistory* history;
  int cullChannels, cullVolume;
  void (*start)(SndSong* song);
  void (*update)(SndSong* song);
  SongCallbackQueue queues[4];
  int watchedInstrument;
  bool instrumentWatch;
  uint64_t mixedBlock;       // last block the music unit processed this song in
  bool pendingFree;
  uint32_t tickCount;
  // IT
  uint16_t itVersion;
  SongCell itRow[64];
  uint8_t itLastMask[64];
  SongCell itLast[64];
  const uint8_t* itRead;
  const uint8_t* itEnd;
  int itTempoSlide;
  ItSustainLoop* itSustain;  // one a sample, or null when no sample has one
  SndMidiRecord* midi;       // MIDI songs only
};

// Vibrato, tremolo and panbrello waveforms: y of MOD and XM E4y and E7y, S3M and IT S3y and S4y
// (the low two bits), and IT's automatic vibrato.
enum : uint8_t { kWaveSine = 0, kWaveRampDown = 1, kWaveSquare = 2, kWaveRandom = 3 };
// XM's automatic vibrato numbers them its own way.
enum : uint8_t { kXmAutoWaveSine = 0, kXmAutoWaveSquare = 1, kXmAutoWaveRampDown = 2, kXmAutoWaveRampUp = 3 };

// SndSong::flags: XM's and IT's as their header has them (the bits named here), S3M's set by its
// loader.
enum : uint16_t {
  kXmSongLinear = 1,         // linear frequency table, not Amiga periods
  kS3mSongFastSlides = 1,    // volume slides act on the row's own tick too
  kS3mSongAmigaLimits = 2,   // periods kept inside the Amiga's three octaves
  kItSongInstruments = 4,    // notes play instruments, not samples alone
  kItSongLinear = 8,         // linear slides, not Amiga periods
  kItSongOldEffects = 16,
  kItSongCompatibleG = 32,   // G keeps its own memory, and a portamento keeps the envelopes
};

// Tracker attributes kept in a song sample's tracker fields.
inline int SongSampleVolume(const SndSample* s) { return s ? static_cast<int>(s->trackerValues[1] & 0xFF) : 0; }
inline int SongSamplePan(const SndSample* s) { return s ? static_cast<int>((s->trackerValues[1] >> 8) & 0xFF) : 0; }
inline int SongSampleGlobal(const SndSample* s) { return s ? static_cast<int>((s->trackerValues[1] >> 16) & 0xFF) : 64; }
inline bool SongSampleHasPan(const SndSample* s) { return s && (s->trackerValues[1] >> 24) & 1; }
inline int SongSampleRelNote(const SndSample* s) { return s ? static_cast<int8_t>(s->trackerValues[3] & 0xFF) : 0; }
inline int SongSampleFinetune(const SndSample* s) { return s ? static_cast<int8_t>((s->trackerValues[3] >> 8) & 0xFF) : 0; }
inline uint32_t SongSampleFrequency(const SndSample* s) { return s ? s->trackerValues[0] : 8363; }
void SongSetSampleAttributes(SndSample* s, int volume, int pan, bool hasPan, int global, int relNote, int finetune);
bool SongSamplePlayable(const SndSample* s);

// --- song.cpp ---
// A song of a known format refused: sets the error word and keeps the reason in words (the
// library's load problem), printf-style, naming the thing and its value.
bool SongRefuse(int error, const char* format, ...) __attribute__((format(printf, 2, 3)));
SndSample* SongCreateSample(SndSong* song, int index, uint32_t length, uint32_t mode);
bool SongUploadSample(SndSample* s, const uint8_t* data, uint32_t bytes, uint32_t mode);
// 8-bit samples packed to 4 bits by a 1990s tracker plug-in (MOD, S3M and XM alike): a table of
// 16 signed steps, then two step indexes a byte, low nibble first, summed from 0. Bytes a sample
// of `frames` takes, the frames `bytes` can hold, and the upload (a short input leaves silence)
// of the frames from `first` on.
uint32_t SongAdpcmBytes(uint32_t frames);
uint32_t SongAdpcmFrames(size_t bytes);
bool SongUploadAdpcm(SndSample* s, const uint8_t* data, uint32_t bytes, uint32_t first = 0);
// The file's loop, checked against the sample's length: one that starts at or past the end, or
// is shorter than `shortest` frames, plays the sample once; one that runs past the end stops there.
void SongSetLoop(SndSample* s, uint32_t start, uint32_t length, uint32_t mode, uint32_t shortest);
bool SongAllocPatterns(SndSong* song, int slots);
bool SongAllocSamples(SndSong* song, int count);
void SndSetSongTempo(SndSong* song, int tempo);
int SndModFinetuneToFrequency(int finetune);
void SndQueueSongCallback(SndSong* song, int queue, int value);
SndSongVoice* SndAllocSongVoice(SndSong* song, SndSongChannel* channel);
void SndReleaseSongVoice(SndSong* song, SndSongVoice* voice);
void SongStopVoiceNow(SndSongVoice* voice);
inline SndSongVoice* VoiceOf(SndLink* l) { return reinterpret_cast<SndSongVoice*>(l); }
inline SndSongVoice* FirstVoice(SndSongChannel* c) {
  return c->voices.next != &c->voices ? VoiceOf(c->voices.next) : &c->dummy;
}
int SongPlayingChannels();

// --- engine.cpp ---
extern const uint32_t kSndPeriodTable[133];  // index = note 1..132; [0] unused
extern const uint8_t kSndSineTable[32];
extern const int8_t kSndXmVibratoSine[256];
int SndNotePeriod(int note, uint32_t finetuneFrequency);
SongCell* SongCellAt(SndSong* song, int pattern, int row, int channel);
void SongTrackerTick(SndSong* song, void (*row)(SndSong*), void (*tick)(SndSong*));
// One channel of a MOD, S3M or XM song at a tick between rows: its cell of the current row and
// its first voice, with the voice's changes of the last tick cleared; x and y are the digits of
// the effect parameter.
struct SongChannelTick {
  SndSongChannel* c;
  SongCell cell;
  SndSongVoice* v;
  int x, y;
};
SongChannelTick SongStartChannelTick(SndSong* song, int channel);
// The tick work of the effects MOD and XM share (1-7 and A): slides, tone portamento, vibrato,
// tremolo and the volume slide, with the parameters in force (MOD the cell's own, XM each
// effect's memory). False for any other effect.
bool SongProTrackerTick(const SongChannelTick& t, int up, int down, int volumeSlide);
void SongApplyPending(SndSong* song, SndSongChannel* channel);
int SongArpeggioStep(const SndSong* song, int param);  // semitones up on this tick
// Adds the arpeggio's period offset: `add` semitones, from the note's period to that of the note
// `add` up (table periods at any one rate; unused when linear).
void SongArpeggio(SndSongVoice* v, int add, bool linear, int notePeriod, int upPeriod);
void SndTonePortamento(SndSongChannel* c, SndSongVoice* v);
void SndVibrato(SndSongChannel* c, SndSongVoice* v, int shift, bool advance);
void SndTremolo(SndSongChannel* c, SndSongVoice* v, bool randomWave3, bool advance);
int SongWaveValue(int waveform, int position);
// Pattern loop (E6y, SBy): y 0 marks the start, else loop back y times. `startAfterLoop`: a loop
// that has run its count moves the start to the row after it, as Impulse Tracker and Scream
// Tracker 3 do (kept, a second loop end in the pattern would jump back to the first start).
void SongPatternLoop(SndSong* song, SndSongChannel* c, int y, bool startAfterLoop);
void SongBreakJump(SndSong* song, int effect, int param, bool* jumped);
int SongClamp(int v, int lo, int hi);
int SongRetrigVolume(int kind, int volume);
bool SongTremorTick(SndSongChannel* c);
void SongTremorRestart(SndSongChannel* c);
void SongTremorStep(SndSongChannel* c, SndSongVoice* v);  // a tick of tremor on the voice's volume
void SongVolumeSlide(SndSongVoice* v, int param);   // MOD A / XM A: up by x, else down by y
void SongWatchInstrument(SndSong* song, int number);  // queues the instrument callback
// Row work MOD, S3M and XM share (IT where it agrees):
// the channel's voice for a note: its own, or a library channel taken now that starts from the
// dummy's volume, period and pan;
SndSongVoice* SongVoiceForNote(SndSong* song, SndSongChannel* c, SndSongVoice* v);
// a row's start: what a note delay puts back is kept, a tremolo that ends leaves its offset in
// the volume (`tremolo`: the format's tremolo effect), the last tick's changes are cleared;
void SongBeginRow(SndSongChannel* c, SndSongVoice* v, const SongCell& cell, int tremolo);
void SongSetVibrato(SndSongChannel* c, int speed, int depth);  // 0 keeps the one set
void SongSetTremolo(SndSongChannel* c, int speed, int depth);
void SongRestartWaves(SndSongChannel* c);              // unless their waveform says keep
void SongSetWaveform(SndSongChannel* c, bool tremolo, int y);
void SongHoldForDelay(SndSongChannel* c, SndSongVoice* v);  // note delay: the row waits
// sample offset: the note starts there, or does not start when the offset is past the end;
void SongStartAt(SndSongVoice* v, const SndSample* sample, uint32_t offset);
void SongSetSpeed(SndSong* song, int param);           // 0 leaves the speed as it is
void SongSpeedOrTempo(SndSong* song, int param);       // below 32 speed (0 nothing), else tempo
void SongNoteCut(SndSong* song, SndSongVoice* v, int tick);
// S3M and IT slides of a value by a parameter memory: on the row the fine ones (xF up, Fy down;
// with fast slides also x0, 0y), on the other ticks x0 up, 0y down; clamped to 0..high.
int SongFineSlide(int value, int memory, int high, bool fast);
int SongSlide(int value, int memory, int high);
// S3M and IT E/F: on the row the fine (Fy, x4) and extra-fine (Ey) slides; on the other ticks
// the normal ones (x4), a period below 1 stopping the note. sign +1 down (E), -1 up (F).
void SongPortamentoRow(SndSongVoice* v, int memory, int sign);
void SongPortamentoTick(SndSongVoice* v, int memory, int sign);

// --- formats ---
bool SndLoadMod(SndSong* song, ByteCursor& r);
bool SndLoadS3m(SndSong* song, ByteCursor& r);
bool SndLoadXm(SndSong* song, ByteCursor& r);
bool SndLoadIt(SndSong* song, ByteCursor& r);
bool SndLoadMidi(SndSong* song, ByteCursor& r);
bool SndLoadSoundtracker(SndSong* song, ByteCursor& r);  // the last loader of the chain: no tag

// --- midi.cpp: standard MIDI files and their sequencer ---
// One event of the merged tracks: a channel message (status 0x80..0xEF), a system-exclusive
// message (0xF0, its bytes in the sequence's sysex store) or a tempo change (0xFF, microseconds
// per quarter note in `value`), timed from the song's start through the tempo map.
struct MidiEvent {
  int64_t us;
  uint8_t status, data1, data2;
  uint32_t value;            // tempo, or the sysex bytes' offset
  uint32_t length;           // sysex bytes
};
struct MidiSequence {
  std::vector<MidiEvent> events;  // in play order
  std::vector<uint8_t> sysex;
  int64_t lengthUs = 0;           // the last track's end
};
// Reads a standard MIDI file (formats 0, 1 and 2), bare or in a RIFF "RMID" form. False with
// error 10 for anything else, WAVE and AVI files included; a track cut short keeps its events.
bool SndParseMidi(const uint8_t* data, size_t size, MidiSequence* sequence);
// The synthesizer's gain for a song volume 0..256, in hundredths of a decibel.
int SndMidiVolumeTable(int volume);
// Makes the song's synthesizer at the mix rate when it has none (loading and playing, outside
// the lock); false with error 2 when it cannot be made. Nothing to do before start-up.
bool SndMidiPrepare(SndSong* song);
void SndMidiFree(SndSong* song);     // frees the record and its synthesizer
void SndMidiMix(SndSong* song, void* buffer, int frames);  // music unit: one block of the song
bool SndMidiFinished(SndSong* song);
