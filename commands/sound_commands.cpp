// The sound commands: load, record, save, play, loop, pause and query numbered sounds 1..1025
// and drive 3D sound. Every handler reads all its operands first; the glue does the work.
#include "commands/commands.h"
#include "commands/sound_local.h"
#include "graphics2d/graphics2d.h"
#include "runtime/command_numbers.h"

// Reads the flag InitSound sets from SndStartup. While it is 0 no sample is ever loaded, so
// handlers that go through LoadedSound skip quietly instead of raising errors.
static bool SoundOn() { return SoundGlue().soundOn != 0; }

// Resetting a slot's flags after it was filled.
static void ResetSoundFlags(SoundSlot& slot) {
  // Volume 100 and pan 0 are the full and centre values the volume and pan queries report.
  // Frequency is left alone because TakeSample has already set it to the sample's own rate.
  slot.marked3D = slot.playing = slot.paused = slot.looping = 0;
  slot.volume = 100;
  slot.pan = 0;
}

// Slot 0 is never accepted here, so the glue can use recordingSlot 0 to mean no recording.
// StopRecording can also return 0 without touching a program sound.
static bool SoundNumberOk(int32_t sound) {
  if (sound >= 1 && sound <= kLastSoundNumber) return true;
  RuntimeError(3001);
  return false;
}

// The number and a loaded slot; not loaded raises 3004 only while the library runs.
static SoundSlot* LoadedSound(int32_t sound) {
  // A valid but empty slot raises 3004 only with sound on. With sound off every slot stays empty,
  // so all slot commands then do nothing.
  if (!SoundNumberOk(sound)) return nullptr;
  SoundSlot& slot = SoundSlotAt(sound);
  if (slot.loaded) return &slot;
  if (SoundOn()) RuntimeError(3004);
  return nullptr;
}

// Option 1 gives the slot channel priority 1 in LoadSoundFile; option 0 leaves it at 0.
template <int Option>
static void LoadInto(const char* name, int32_t sound) {
  if (!SoundNumberOk(sound)) return;
  SoundSlot& slot = SoundSlotAt(sound);
  // The old sound is freed before the sound-on check, so the number is empty afterwards even when
  // sound is off or the load fails.
  if (slot.loaded) FreeSoundSlot(sound);
  if (!SoundOn()) return;
  if (!LoadSoundFile(sound, name, Option)) {
    RuntimeError(3002);
    return;
  }
  // Reset only after a successful load, so a failed load leaves an empty slot and no stale flags.
  ResetSoundFlags(slot);
}

static void CmdSoundLoad() {  // file, sound
  const char* name = TextOperand(0);
  const int32_t sound = IntOperand(1);
  AdvanceOperands(2);
  LoadInto<0>(name, sound);
}

static void CmdSoundLoadWithFlag() {  // file, sound, flag (stepped over)
  const char* name = TextOperand(0);
  const int32_t sound = IntOperand(1);
  // The third operand is stepped over unread; the command number alone chooses option 1.
  AdvanceOperands(3);
  LoadInto<1>(name, sound);
}

static void CmdSoundLoad3D() {  // file, sound
  const char* name = TextOperand(0);
  const int32_t sound = IntOperand(1);
  AdvanceOperands(2);
  if (!SoundNumberOk(sound)) return;
  SoundSlot& slot = SoundSlotAt(sound);
  if (slot.loaded) FreeSoundSlot(sound);
  if (!SoundOn()) return;
  // Unlike LoadSoundFile, this load checks that the file exists before asking the library.
  if (!LoadSound3DFile(sound, name)) {
    RuntimeError(3002);
    return;
  }
  ResetSoundFlags(slot);
  // Set after the reset, which clears it. This is the flag the 3D query returns; the glue's own
  // is3D drives playback.
  slot.marked3D = 1;
}

static void CmdSoundDelete() {  // sound
  const int32_t sound = IntOperand(0);
  AdvanceOperands(1);
  // Deleting an empty slot raises 3004 through LoadedSound rather than being ignored.
  if (LoadedSound(sound) != nullptr) FreeSoundSlot(sound);
}

// Play once (3003 from the start, 3022 from a position in frames).
template <int Operands>
static void CmdSoundPlay() {
  const int32_t sound = IntOperand(0);
  // PlaySoundOnce clamps the position into 0..last frame, so -5 plays from 0 and a position past
  // the end plays only the last frame.
  const int32_t position = Operands > 1 ? IntOperand(1) : 0;
  AdvanceOperands(Operands);
  SoundSlot* slot = LoadedSound(sound);
  if (slot == nullptr) return;
  PlaySoundOnce(sound, position);
  slot->playing = 1;
  slot->looping = 0;
}

// Loop (3007 the file's own loop; 3023 from a start frame to the end, 3024 the frames start
// to end, each played from its start; 3025 that section, played from a position).
template <int Operands>
static void CmdSoundLoop() {
  const int32_t sound = IntOperand(0);
  const int32_t start = Operands > 1 ? IntOperand(1) : 0;
  const int32_t end = Operands > 2 ? IntOperand(2) : 0;
  // The position defaults to the section start. For example, sound,1000,5000 plays frames
  // 1000..5000 starting at 1000. An end of 0 (the two-operand form) means the sample's last frame.
  const int32_t position = Operands > 3 ? IntOperand(3) : start;
  AdvanceOperands(Operands);
  SoundSlot* slot = LoadedSound(sound);
  if (slot == nullptr) return;
  // Only the one-operand form uses the loop points read from the file; every other form sets the
  // section itself.
  if (Operands == 1) {
    PlaySoundLooped(sound);
  } else {
    PlaySoundLoopRange(sound, start, end, position);
  }
  slot->looping = 1;
  slot->playing = 1;
}

static void CmdSoundStop() {  // sound
  const int32_t sound = IntOperand(0);
  AdvanceOperands(1);
  SoundSlot* slot = LoadedSound(sound);
  if (slot == nullptr) return;
  StopSoundChannel(sound);
  slot->playing = slot->looping = 0;
  // Clearing the kept section means a later plain loop does not carry over an old range.
  slot->loopStart = slot->loopEnd = 0;
}

template <bool Pause>
static void CmdSoundPauseResume() {  // sound
  const int32_t sound = IntOperand(0);
  AdvanceOperands(1);
  SoundSlot* slot = LoadedSound(sound);
  if (slot == nullptr) return;
  if (Pause) {
    PauseSound(sound);
  } else {
    ResumeSound(sound);
  }
  slot->paused = Pause ? 1 : 0;
  // Either command drops the deactivation mark, so ResumeSoundsOnActivate will neither resume a
  // sound the program paused nor resume again one already resumed.
  slot->pausedByDeactivation = 0;
}

// Volume, speed and pan: a value in its range, passed to the glue and kept for the queries.
template <int Low, int High, int Error, void (*Set)(int, int), int32_t SoundSlot::*Kept>
static void CmdSoundSetValue() {  // sound, value
  const int32_t sound = IntOperand(0), value = IntOperand(1);
  AdvanceOperands(2);
  SoundSlot* slot = LoadedSound(sound);
  if (slot == nullptr) return;
  if (value < Low || value > High) {
    RuntimeError(Error);
    return;
  }
  Set(sound, value);
  slot->*Kept = value;
}

static void CmdSoundPosition() {  // sound, x, y, z
  const int32_t sound = IntOperand(0);
  const SndVector3 position{FloatOperand(1), FloatOperand(2), FloatOperand(3)};
  AdvanceOperands(4);
  SoundSlot* slot = LoadedSound(sound);
  if (slot == nullptr) return;
  // The position is stored even for a sound that is not 3D or not playing. PlaySoundChannel passes
  // it to the next play of a 3D sound.
  slot->position = position;
  SetSoundPosition3D(sound);
}

static void CmdSoundListenerPosition() {  // x, y, z
  const float x = FloatOperand(0), y = FloatOperand(1), z = FloatOperand(2);
  AdvanceOperands(3);
  // With sound off the stored listener is not updated, so the listener queries keep their old
  // values.
  if (SoundOn()) SetListenerPosition(x, y, z);
}

static void CmdSoundListenerRotate() {  // ax, ay, az in degrees
  const float x = FloatOperand(0), y = FloatOperand(1), z = FloatOperand(2);
  AdvanceOperands(3);
  if (SoundOn()) SetListenerAngles(x, y, z);
}

static void CmdSoundListenerScale() {  // scale in hundredths
  const float scale = FloatOperand(0);
  AdvanceOperands(1);
  // Hundredths become the library's factor: 100 gives 1.0 and 250 gives 2.5.
  if (SoundOn()) SndSetDistanceScale(scale / 100.0f);
}

static void CmdSoundClone() {  // target, source
  const int32_t target = IntOperand(0), source = IntOperand(1);
  AdvanceOperands(2);
  // Nothing is checked or reported while sound is off, not even the two numbers.
  if (!SoundOn()) return;
  if (!SoundNumberOk(target) || !SoundNumberOk(source)) return;
  if (target == source) {
    RuntimeError(3023);
    return;
  }
  if (!SoundSlotAt(source).loaded) {
    RuntimeError(3022);
    return;
  }
  // If the target owned a sample that the source shares, FreeSoundSlot hands ownership to the
  // lowest other holder, such as the source. The clone then shares that sample with ownsSample 0.
  if (SoundSlotAt(target).loaded) FreeSoundSlot(target);
  if (!CloneSound(target, source)) {
    RuntimeError(3021);
    return;
  }
  ResetSoundFlags(SoundSlotAt(target));
}

static void StartRecordingInto(int32_t sound, int32_t seconds) {
  if (!SoundNumberOk(sound)) return;
  // A too-long request only warns and returns; the target slot and any running recording are left
  // as they were.
  if (seconds > kLongestRecordingSeconds)
    return RuntimeWarningSaying(3002, "a recording of " + std::to_string(seconds) + " seconds is longer than a sound holds (" +
                                          std::to_string(kLongestRecordingSeconds) + " seconds at most)");
  // One input, one recording: one under way stops as STOP RECORDING SOUND would stop it.
  if (SoundGlue().recordingSlot != 0) ResetSoundFlags(SoundSlotAt(StopRecording()));
  // This frees the target even if it was the recording just stopped, so recording into the same
  // number starts from an empty slot.
  if (SoundSlotAt(sound).loaded) FreeSoundSlot(sound);
  if (!StartRecording(sound, seconds) && SoundOn()) RuntimeError(3002);
}

static void CmdSoundRecord() {  // sound
  const int32_t sound = IntOperand(0);
  AdvanceOperands(1);
  // A length of 0 makes StartRecording record for 5 seconds; any value below 1 does the same.
  StartRecordingInto(sound, 0);
}

static void CmdSoundRecordFor() {  // sound, seconds
  const int32_t sound = IntOperand(0), seconds = IntOperand(1);
  AdvanceOperands(2);
  StartRecordingInto(sound, seconds);
}

static void CmdSoundStopRecording() {
  ResetSoundFlags(SoundSlotAt(StopRecording()));
}

// There is no loaded check: an empty slot fails in the glue with "the sound holds no sample".
static void CmdSoundSave() {  // file, sound
  const char* name = TextOperand(0);
  const int32_t sound = IntOperand(1);
  AdvanceOperands(2);
  if (!SoundNumberOk(sound)) return;
  std::string why;
  // With sound off a failed save is silent; otherwise the glue's reason goes to the log before
  // error 3008.
  if (SaveSoundAsWave(name, sound, &why) || !SoundOn()) return;
  WriteEngineErrorLog(why.c_str());  // the message ends with the file and the reason
  RuntimeError(3008);
}

static void CmdSoundSetEnvironment() {  // preset
  const int32_t preset = IntOperand(0);
  AdvanceOperands(1);
  // Presets 1..26 select reverb settings; every other number, 0 included, switches reverb off.
  SetSoundEnvironment(preset);
}

template <int Operands>
static void CmdSoundUnsupported() {
  // The operands are stepped over before the error so the next command starts at its own operands.
  AdvanceOperands(Operands);
  RuntimeError(3201);
}

static void CmdSoundLoadUnsupported3042() {  // file, sound
  // The file operand is never read. Number checks still come first, then 3003 for a loaded slot
  // and 3201 otherwise.
  const int32_t sound = IntOperand(1);
  AdvanceOperands(2);
  if (!SoundNumberOk(sound)) return;
  RuntimeError(SoundSlotAt(sound).loaded ? 3003 : 3201);
}

// ---------------------------------------------------------------------------------------
// Queries: operand 0 the result, operand 1 the sound
// ---------------------------------------------------------------------------------------

static void CmdSoundExist() {
  const int32_t sound = IntOperand(1);
  // An invalid number writes no result, but both operands are still stepped over.
  if (SoundNumberOk(sound)) WriteIntResult(SoundSlotAt(sound).loaded && SoundOn() ? 1 : 0);
  AdvanceOperands(2);
}

// The playing flag drops once the sound has ended on its own.
static void CmdSoundPlaying() {
  const int32_t sound = IntOperand(1);
  if (SoundSlot* slot = LoadedSound(sound)) {
    if (slot->playing && !IsSoundPlaying(sound)) slot->playing = 0;
    WriteIntResult(slot->playing);
  }
  AdvanceOperands(2);
}

// Where the sound's channel is in its sample, in milliseconds at the sample's own rate (so a
// sound played at another speed still counts its own time); 0 when it does not play.
static void CmdSoundPlayPosition() {
  const int32_t sound = IntOperand(1);
  if (SoundSlot* slot = LoadedSound(sound)) {
    int frequency = 0;
    int64_t milliseconds = 0;
    // Position in frames times 1000 over the sample rate, done in 64 bits. For example, frame
    // 22050 of a 44100 Hz sample gives 500 ms.
    if (IsSoundPlaying(sound) && SndGetSampleDefaults(slot->sample, &frequency, nullptr, nullptr, nullptr) && frequency > 0)
      milliseconds = static_cast<int64_t>(SndGetChannelPosition(slot->channel)) * 1000 / frequency;
    WriteIntResult(static_cast<int32_t>(milliseconds));
  }
  AdvanceOperands(2);
}

template <auto Field>
static void CmdSoundIntQuery() {
  // Field can be any slot member that converts to int32_t; the table uses paused, looping, volume,
  // frequency, pan and marked3D.
  if (SoundSlot* slot = LoadedSound(IntOperand(1))) WriteIntResult(static_cast<int32_t>(slot->*Field));
  AdvanceOperands(2);
}

template <float SndVector3::*Axis>
static void CmdSoundPositionQuery() {
  if (SoundSlot* slot = LoadedSound(IntOperand(1))) WriteFloatResult(slot->position.*Axis);
  AdvanceOperands(2);
}

template <SndVector3 SoundGlueState::*Vector, float SndVector3::*Axis>
static void CmdSoundListenerQuery() {
  // This neither checks sound nor needs a sound number; it reports the stored listener vectors,
  // which ResetSound3D zeroes.
  WriteFloatResult(SoundGlue().*Vector.*Axis);
  AdvanceOperands(1);
}

// Each entry pairs a command number with its handler; template arguments choose operand counts,
// ranges, errors and queried fields.
static const CommandEntry kSoundCommands[] = {
    {kSoundLoad, CmdSoundLoad},
    {kSoundDelete, CmdSoundDelete},
    {kSoundPlay, CmdSoundPlay<1>},
    {kSoundStop, CmdSoundStop},
    {kSoundPause, CmdSoundPauseResume<true>},
    {kSoundResume, CmdSoundPauseResume<false>},
    {kSoundLoop, CmdSoundLoop<1>},
    {kSoundSetVolume, CmdSoundSetValue<0, 100, 3005, SetSoundVolume, &SoundSlot::volume>},
    {kSoundSetSpeed, CmdSoundSetValue<100, 100000, 3006, SetSoundFrequency, &SoundSlot::frequency>},
    {kSoundSetPan, CmdSoundSetValue<-10000, 10000, 3007, SetSoundPan, &SoundSlot::pan>},
    {kSoundLoad3D, CmdSoundLoad3D},
    {kSoundPosition, CmdSoundPosition},
    {kSoundListenerPosition, CmdSoundListenerPosition},
    {kSoundListenerRotate, CmdSoundListenerRotate},
    {kSoundListenerScale, CmdSoundListenerScale},
    {kSoundClone, CmdSoundClone},
    {kSoundPlayFrom, CmdSoundPlay<2>},
    {kSoundLoopFrom, CmdSoundLoop<2>},
    {kSoundLoopRange, CmdSoundLoop<3>},
    {kSoundLoopRangeFrom, CmdSoundLoop<4>},
    {kSoundLoadWithFlag, CmdSoundLoadWithFlag},
    {kSoundRecord, CmdSoundRecord},
    {kSoundStopRecording, CmdSoundStopRecording},
    {kSoundSave, CmdSoundSave},
    {kSoundRecordFor, CmdSoundRecordFor},
    {kSoundSetEnvironment, CmdSoundSetEnvironment},
    {kSoundUnsupported3041, CmdSoundUnsupported<1>},
    {kSoundLoadUnsupported3042, CmdSoundLoadUnsupported3042},
    {kSoundUnsupported3043, CmdSoundUnsupported<2>},
    {kSoundUnsupported3046, CmdSoundUnsupported<1>},
    {kSoundExist, CmdSoundExist},
    {kSoundPlaying, CmdSoundPlaying},
    {kSoundPlayPosition, CmdSoundPlayPosition},
    {kSoundPaused, CmdSoundIntQuery<&SoundSlot::paused>},
    {kSoundLooping, CmdSoundIntQuery<&SoundSlot::looping>},
    {kSoundVolume, CmdSoundIntQuery<&SoundSlot::volume>},
    {kSoundSpeed, CmdSoundIntQuery<&SoundSlot::frequency>},
    {kSoundPan, CmdSoundIntQuery<&SoundSlot::pan>},
    {kSoundIs3D, CmdSoundIntQuery<&SoundSlot::marked3D>},
    {kSoundPositionX, CmdSoundPositionQuery<&SndVector3::x>},
    {kSoundPositionY, CmdSoundPositionQuery<&SndVector3::y>},
    {kSoundPositionZ, CmdSoundPositionQuery<&SndVector3::z>},
    {kSoundListenerX, CmdSoundListenerQuery<&SoundGlueState::listener, &SndVector3::x>},
    {kSoundListenerY, CmdSoundListenerQuery<&SoundGlueState::listener, &SndVector3::y>},
    {kSoundListenerZ, CmdSoundListenerQuery<&SoundGlueState::listener, &SndVector3::z>},
    {kSoundListenerAngleX, CmdSoundListenerQuery<&SoundGlueState::listenerAngles, &SndVector3::x>},
    {kSoundListenerAngleY, CmdSoundListenerQuery<&SoundGlueState::listenerAngles, &SndVector3::y>},
    {kSoundListenerAngleZ, CmdSoundListenerQuery<&SoundGlueState::listenerAngles, &SndVector3::z>},
};

bool RegisterSoundCommands() { return RegisterCommandsStartingSound(kSoundCommands); }
