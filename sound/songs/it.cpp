// IT songs: the loader (instruments old and new, samples plain or compressed, patterns kept
// packed), the row reader and the IT tick with its order handling.
#include <cstdlib>
#include <vector>

#include "sound/songs/songs_local.h"

// SndItRow is defined in it_play.cpp; SndItUpdate calls it once per tick, after any row has been
// read into itRow.
void SndItRow(SndSong* song);
static void SndItUpdate(SndSong* song);

// Envelope flags of the file -> ours: 1 on, 2 loop -> 4, 4 sustain loop -> 2, 8 carry.
static uint8_t EnvelopeFlags(int file) {
  // Bits above 8 are dropped. A file value of 0x85 gives kEnvelopeOn | kEnvelopeSustain; the
  // caller handles the 0x80 filter bit itself.
  return static_cast<uint8_t>((file & 1 ? kEnvelopeOn : 0) | (file & 2 ? kEnvelopeLoop : 0) |
                              (file & 4 ? kEnvelopeSustain : 0) | (file & 8 ? kEnvelopeCarry : 0));
}

// Point counts, ticks and loop indices are checked; an envelope that fails is off.
static void CheckEnvelope(SongEnvelope& e) {
  // Two to 25 points fit the 25-entry x and y arrays. The ticks may repeat but never go down, so x
  // = {0, 4, 4, 10} passes.
  bool ok = e.points >= 2 && e.points <= 25;
  for (int i = 1; ok && i < e.points; i++) ok = e.x[i] >= e.x[i - 1];
  // Bad loop or sustain indices clear only that flag and the envelope stays on. With 4 points, a
  // loopEnd of 4 drops the loop.
  if (ok && (e.loopBegin >= e.points || e.loopEnd >= e.points || e.loopBegin > e.loopEnd)) e.flags &= ~kEnvelopeLoop;
  if (ok && (e.sustainBegin >= e.points || e.sustainEnd >= e.points || e.sustainBegin > e.sustainEnd)) {
    e.flags &= ~kEnvelopeSustain;
  }
  // A failed point check clears every flag, including on and carry, so UpdateVoices never steps
  // this envelope.
  if (!ok) e.flags = 0;
}

// Reads one instrument record that starts at the cursor. It returns false when the IMPI tag is
// missing or the cursor ran out; the caller picks oldFormat when the header's compatible word is
// below 0x200.
static bool ReadInstrument(ByteCursor& r, ItInstrument& ins, bool oldFormat) {
  size_t start = r.pos;
  char id[4];
  r.Bytes(id, 4);
  if (r.error || std::memcmp(id, "IMPI", 4) != 0) return false;
  if (oldFormat) {
    // Instruments of trackers before 2.0: one volume envelope of nodes, no pan or pitch, and no
    // default pan (the channel's pan holds).
    r.Seek(start + 0x11);
    // Only the low three bits of this byte are used below (flags & 7), so an old instrument never
    // carries its envelope over to the next note.
    int flags = r.U8();
    ins.env[0].loopBegin = r.U8();
    ins.env[0].loopEnd = r.U8();
    ins.env[0].sustainBegin = r.U8();
    ins.env[0].sustainEnd = r.U8();
    r.Skip(2);
    // The fade-out read here is doubled before it is kept; a stored 100 fades by 200 a tick in
    // UpdateVoices.
    ins.fadeOut = r.U16LE() * 2;
    ins.nna = r.U8();
    // Any nonzero value becomes 1, the same-note duplicate check of StartNote.
    ins.dct = r.U8() ? 1 : 0;
    // 128 is full scale, so StartNote's sampleVolume (sample global * 128 >> 7) is the sample's
    // global volume unchanged.
    ins.globalVolume = 128;
    ins.defaultPan = 128 | 32;  // bit 7: not used
    r.Seek(start + 0x40);
    // Each entry pairs the note to play ([0]) with a 1-based sample number ([1]), where 0 means no
    // sample and StartNote plays nothing. Unlike the new layout, these notes are not capped at
    // 119.
    for (auto& n : ins.noteMap) {
      n[0] = r.U8();
      n[1] = r.U8();
    }
    r.Seek(start + 0x1F8);
    int points = 0;
    // The node list ends at a 0xFF tick or after 25 pairs. Each value is capped at 64, the full
    // scale of the volume envelope.
    for (int i = 0; i < 25; i++) {
      int tick = r.U8(), value = r.U8();
      if (tick == 0xFF) break;
      ins.env[0].x[i] = static_cast<int16_t>(tick);
      ins.env[0].y[i] = static_cast<int8_t>(value > 64 ? 64 : value);
      points++;
    }
    ins.env[0].points = static_cast<uint8_t>(points);
    ins.env[0].flags = static_cast<uint8_t>(EnvelopeFlags(flags & 7));
    CheckEnvelope(ins.env[0]);
    return !r.error;
  }
  r.Seek(start + 0x11);
  // The new-note action and duplicate check are masked to 0..3. The duplicate action is taken
  // modulo 3, so 5 becomes 2 (fade) for StartNote's cut / key-off / fade choice.
  ins.nna = r.U8() & 3;
  ins.dct = r.U8() & 3;
  ins.dca = r.U8() % 3;
  ins.fadeOut = r.U16LE();
  ins.pitchPanSeparation = static_cast<int8_t>(r.U8());
  ins.pitchPanCentre = r.U8();
  ins.globalVolume = r.U8();
  if (ins.globalVolume > 128) ins.globalVolume = 128;
  // Kept raw: StartNote ignores it while bit 7 is set and clamps the rest to 0..64.
  ins.defaultPan = r.U8();
  r.Skip(4);
  ins.samples = r.U8();
  r.Seek(start + 0x40);
  for (auto& n : ins.noteMap) {
    n[0] = r.U8();
    n[1] = r.U8();
    // Played notes are capped at 119, the highest note ReadRow can store.
    if (n[0] > 119) n[0] = 119;
  }
  // Three envelope records in turn, used as volume (0), pan (1) and pitch (2). Each holds flags, a
  // point count, four loop indices, then 25 pairs of value and 16-bit tick.
  for (int k = 0; k < 3; k++) {
    SongEnvelope& e = ins.env[k];
    int flags = r.U8();
    e.points = r.U8();
    e.loopBegin = r.U8();
    e.loopEnd = r.U8();
    e.sustainBegin = r.U8();
    e.sustainEnd = r.U8();
    for (int i = 0; i < 25; i++) {
      e.y[i] = static_cast<int8_t>(r.U8());
      e.x[i] = static_cast<int16_t>(r.U16LE());
    }
    // Skips the trailing byte so the next envelope record starts in step.
    r.U8();
    e.flags = EnvelopeFlags(flags);
    if (k == 2 && (flags & 0x80)) e.flags = 0;  // a filter envelope: not a pitch envelope
    if (k == 0) {
      // Only the volume envelope is clamped to 0..64; pan and pitch values stay signed.
      for (int i = 0; i < 25; i++) e.y[i] = static_cast<int8_t>(SongClamp(e.y[i], 0, 64));
    }
    CheckEnvelope(e);
  }
  return !r.error;
}

// Reads the header, the order list and three offset tables, then instruments, samples and packed
// patterns. It installs SndItUpdate and a start routine that resets the row reader. Failure
// returns through SndFail or SongRefuse.
bool SndLoadIt(SndSong* song, ByteCursor& r) {
  char id[4];
  r.Bytes(id, 4);
  if (r.error || std::memcmp(id, "IMPM", 4) != 0) return SndFail(kSndErrFileFormat);
  song->type = kSndSongIt;
  // IT songs always get 64 tracker channels; SndItRow walks all of them every tick.
  song->channelCount = 64;
  song->masterVolume = 256;
  r.Bytes(song->name, 26);
  r.Seek(32);
  int orderCount = r.U16LE(), instrumentCount = r.U16LE(), sampleCount = r.U16LE(), patternCount = r.U16LE();
  song->itVersion = r.U16LE();
  // Below 0x200, instruments are read in the old layout.
  int compatible = r.U16LE();
  song->flags = r.U16LE();
  r.U16LE();
  song->initialGlobalVolume = static_cast<uint8_t>(SongClamp(r.U8(), 0, 128));
  // Stored doubled after the cap: a mix volume of 48 becomes 96, and 200 caps to 128 and becomes
  // 256.
  song->masterVolume = 2 * SongClamp(r.U8(), 0, 128);  // the mix volume, capped
  song->defaultSpeed = r.U8();
  song->defaultTempo = r.U8();
  // A speed of 0 falls back to 6 and a tempo below 32 to 125.
  if (song->defaultSpeed == 0) song->defaultSpeed = 6;
  if (song->defaultTempo < 32) song->defaultTempo = 125;
  r.Seek(64);
  // Bit 7 of a channel's pan turns the channel off: RowWork starts no notes there and SndItRow
  // skips its voices.
  r.Bytes(song->defaultPan, 64);
  r.Bytes(song->defaultVolume, 64);
  for (uint8_t& v : song->defaultVolume) v = v > 64 ? 64 : v;
  if (r.error) return SongRefuse(kSndErrFileFormat, "IT header cut short");
  if (orderCount > 256) return SongRefuse(kSndErrFileFormat, "IT order count %d (at most 256)", orderCount);
  if (instrumentCount > 255) return SongRefuse(kSndErrFileFormat, "IT instrument count %d (at most 255)", instrumentCount);
  if (sampleCount > 255) return SongRefuse(kSndErrFileFormat, "IT sample count %d (at most 255)", sampleCount);
  if (patternCount > 256) return SongRefuse(kSndErrFileFormat, "IT pattern count %d (at most 256)", patternCount);
  r.Bytes(song->orders, static_cast<size_t>(orderCount));
  int highest = -1;
  for (int i = 0; i < orderCount; i++) {
    // length ends after the last entry that is not 255, and highest is the largest real pattern
    // number. For {0, 254, 1, 255, 255} the length is 3 and highest is 1.
    if (song->orders[i] != 255) song->length = i + 1;
    if (song->orders[i] < 254 && song->orders[i] > highest) highest = song->orders[i];
  }
  // An order list of only skip and end markers has nothing to play.
  if (highest < 0) return SongRefuse(kSndErrFileFormat, "IT order list plays no pattern");
  // Three tables of 32-bit little-endian file offsets, in the order instruments, samples,
  // patterns.
  std::vector<uint32_t> instrumentAt(static_cast<size_t>(instrumentCount)), sampleAt(static_cast<size_t>(sampleCount)),
      patternAt(static_cast<size_t>(patternCount));
  for (uint32_t& o : instrumentAt) o = r.U32LE();
  for (uint32_t& o : sampleAt) o = r.U32LE();
  for (uint32_t& o : patternAt) o = r.U32LE();
  if (r.error) return SongRefuse(kSndErrFileFormat, "IT offset tables cut short");
  song->patternCount = patternCount;
  // At least highest + 1 slots are made, so an order naming a pattern past the header count still
  // indexes a slot. Such a slot gets no data below, and PointReader plays it as empty.
  if (!SongAllocPatterns(song, highest + 1 > patternCount ? highest + 1 : patternCount)) return false;
  if (!SongAllocSamples(song, sampleCount)) return false;
  song->instrumentCount = instrumentCount;
  song->instruments = new (std::nothrow) ItInstrument[static_cast<size_t>(instrumentCount) + 1]();
  if (!song->instruments) return SndFail(kSndErrMemory);
  for (int i = 0; i < instrumentCount; i++) {
    r.Seek(instrumentAt[i]);
    if (!ReadInstrument(r, song->instruments[i], compatible < 0x200)) {
      return SongRefuse(kSndErrFileFormat, "IT instrument %d is not an instrument (no IMPI)", i + 1);
    }
  }
  for (int i = 0; i < sampleCount; i++) {
    r.Seek(sampleAt[i]);
    char tag[4];
    r.Bytes(tag, 4);
    if (r.error || std::memcmp(tag, "IMPS", 4) != 0) {
      return SongRefuse(kSndErrFileFormat, "IT sample %d is not a sample (no IMPS)", i + 1);
    }
    // The sample header fields begin at 0x11 from the record start.
    r.Seek(sampleAt[i] + 0x11);
    int global = r.U8(), flags = r.U8(), volume = r.U8();
    char name[26];
    r.Bytes(name, 26);
    int convert = r.U8(), pan = r.U8();
    uint32_t length = r.U32LE(), loopBegin = r.U32LE(), loopEnd = r.U32LE(), c5 = r.U32LE();
    uint32_t sustainBegin = r.U32LE(), sustainEnd = r.U32LE();
    uint32_t dataAt = r.U32LE();
    int vibSpeed = r.U8(), vibDepth = r.U8(), vibRate = r.U8(), vibType = r.U8();
    if (r.error) return SongRefuse(kSndErrFileFormat, "IT sample %d cut short", i + 1);
    // Without flag bit 1 the sample has no data. It still gets a record of length 0 with its name,
    // volumes and loops.
    if (!(flags & 1)) length = 0;
    bool sixteen = (flags & 2) != 0;
    uint32_t width = sixteen ? 2 : 1;
    bool compressed = (flags & 8) != 0;
    // Plain data must lie in the file; compressed data is checked block by block.
    if (dataAt >= r.size) length = 0;
    // Plain data is cut to the frames the file holds. With 1000 bytes, data at 900 and 16-bit
    // frames, a length of 100 becomes 50.
    if (!compressed && length > (r.size - (dataAt < r.size ? dataAt : r.size)) / width) {
      length = static_cast<uint32_t>((r.size - dataAt) / width);
    }
    // Compressed data holds at least one bit a value: a length beyond that is not in the file.
    if (compressed && dataAt < r.size && length / 8 > r.size - dataAt) length = static_cast<uint32_t>((r.size - dataAt) * 8);
    // A length above 2^26 frames drops the data altogether.
    if (length > (1u << 26)) length = 0;
    SndSample* s = SongCreateSample(song, i, length, (sixteen ? kSnd16Bits : kSnd8Bits) | kSndMono);
    if (!s) return SndFail(13);  // a sample record could not be made
    std::memcpy(s->name, name, 26);
    // c5 of 0 means 8363; larger values are capped at 9999999.
    s->trackerValues[0] = c5 ? (c5 > 9999999 ? 9999999 : c5) : 8363;
    // Packs the four vibrato bytes into one word; AutoVibrato unpacks speed, depth, rate and type
    // from the low byte up.
    s->trackerValues[2] = static_cast<uint32_t>(vibSpeed | vibDepth << 8 | vibRate << 16 | vibType << 24);
    s->trackerFlags[1] = static_cast<uint8_t>(convert & 0x7F);
    // Pan bit 7 marks the sample pan as used and its low bits cap at 64. Volume and global volume
    // also cap at 64.
    SongSetSampleAttributes(s, volume > 64 ? 64 : volume, (pan & 127) > 64 ? 64 : (pan & 127), (pan & 128) != 0,
                            global > 64 ? 64 : global, 0, 0);
    // Flag 16 turns the loop on, and flag 64 makes it ping-pong.
    uint32_t loopMode = !(flags & 16) ? kSndLoopOff : (flags & 64) ? kSndLoopBidi : kSndLoopNormal;
    // A loop end at or below its begin gives a loop length of 0.
    SongSetLoop(s, loopBegin, loopEnd > loopBegin ? loopEnd - loopBegin : 0, loopMode, 1);
    // The sustain loop, checked as the normal one is: one that starts past the end is none.
    if ((flags & 32) && sustainBegin < s->length && sustainEnd > sustainBegin) {
      if (!song->itSustain) {
        song->itSustain = static_cast<ItSustainLoop*>(std::calloc(static_cast<size_t>(sampleCount), sizeof(ItSustainLoop)));
        if (!song->itSustain) return SndFail(kSndErrMemory);
      }
      uint32_t sustainLength = sustainEnd - sustainBegin;
      // Cut at the sample end: with a length of 1000, begin 900 and end 1200, the sustain length
      // is 100.
      if (sustainLength > s->length - sustainBegin) sustainLength = s->length - sustainBegin;
      song->itSustain[i] = {sustainBegin, sustainLength, static_cast<uint8_t>((flags & 128) ? kSndLoopBidi : kSndLoopNormal)};
    }
    if (length == 0) continue;
    // convert bit 0 selects signed data; for compressed data, bit 2 selects kSndIt215 over
    // kSndIt214.
    uint32_t mode = (sixteen ? kSnd16Bits : kSnd8Bits) | ((convert & 1) ? kSndSigned : kSndUnsigned);
    if (compressed) mode |= (convert & 4) ? kSndIt215 : kSndIt214;
    size_t available = r.size - dataAt;
    // Compressed data gets every byte to the end of the file, since the decoder bounds itself
    // block by block. Plain data gets exactly length * width bytes, already clamped above.
    size_t bytes = compressed ? available : static_cast<size_t>(length) * width;
    // A failed upload ends the load only for plain data; a compressed sample that fails leaves the
    // load going on.
    if (!SongUploadSample(s, r.data + dataAt, static_cast<uint32_t>(bytes), mode) && !compressed) return false;
  }
  for (int p = 0; p < patternCount; p++) {
    // An offset of 0 stores no pattern; the slot stays without data.
    if (patternAt[p] == 0) continue;
    r.Seek(patternAt[p]);
    // The pattern header holds the packed byte count, the row count and four skipped bytes, with
    // the packed rows after it.
    uint32_t bytes = r.U16LE();
    int rows = r.U16LE();
    r.Skip(4);
    const uint8_t* packed = r.Span(bytes);
    if (!packed) return SongRefuse(kSndErrFileFormat, "IT pattern %d runs past the end of the file", p);
    if (rows < 1 || rows > 256) return SongRefuse(kSndErrFileFormat, "IT pattern %d of %d rows (1 to 256)", p, rows);
    SongPattern& pattern = song->patterns[p];
    pattern.rows = rows;
    pattern.bytes = bytes;
    // At least one byte is allocated, so even an empty packed pattern has data and PointReader
    // points at it; its rows then read as empty.
    pattern.data = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (!pattern.data) return SndFail(kSndErrMemory);
    std::memcpy(pattern.data, packed, bytes);
  }
  // An end marker or the end of the list goes back to the first order.
  song->restart = 0;
  song->update = SndItUpdate;
  // The start routine clears the mask and value memories, the current row and the reader. The
  // first SndItUpdate then sees no reader and points it at the first order's pattern.
  song->start = [](SndSong* s) {
    std::memset(s->itLastMask, 0, sizeof s->itLastMask);
    std::memset(s->itLast, 0, sizeof s->itLast);
    std::memset(s->itRow, 0, sizeof s->itRow);
    s->itRead = s->itEnd = nullptr;
  };
  return true;
}

// --- Row reader and sequencing ---

static void PointReader(SndSong* song) {
  // Points the reader at the current order's packed pattern; SettleOrder has already moved the
  // order off markers.
  int p = song->orders[song->order];
  if (p < song->patternSlots && song->patterns[p].data) {
    song->itRead = song->patterns[p].data;
    song->itEnd = song->itRead + song->patterns[p].bytes;
  } else {
    song->itRead = song->itEnd = nullptr;  // an empty pattern
  }
}

// Unpacks the next row; every byte is read only while it lies inside the pattern's data.
static void ReadRow(SndSong* song) {
  // Cleared first, so channels the row does not name stay empty.
  std::memset(song->itRow, 0, sizeof song->itRow);
  const uint8_t*& p = song->itRead;
  // Returns false at the end of the data and leaves out untouched. Cut-off data therefore yields
  // partial cells and never reads past itEnd.
  auto next = [&](int& out) {
    if (!p || p >= song->itEnd) return false;
    out = *p++;
    return true;
  };
  int c;
  while (next(c) && c != 0) {
    // A zero byte ends the row. Otherwise the low bits less one pick the channel, wrapped to 64,
    // so 0x81 means channel 0 with a new mask.
    int channel = (c - 1) & 63, mask = song->itLastMask[channel], v = 0;
    // With bit 7 set, a new mask byte follows; it is remembered for the channel's later rows.
    if ((c & 128) && next(v)) mask = song->itLastMask[channel] = static_cast<uint8_t>(v);
    SongCell& cell = song->itRow[channel];
    SongCell& last = song->itLast[channel];
    // Notes 0..119 are stored plus one (60 becomes 61), 254 and 255 are kept as cut and off, and
    // other values become 0.
    if (mask & 1 && next(v)) last.note = static_cast<uint8_t>(v < 120 ? v + 1 : v >= 254 ? v : 0);
    if (mask & 2 && next(v)) last.instrument = static_cast<uint8_t>(v);
    // Stored plus one so that 0 means an empty column; values past kItVolumeHighest become 0.
    if (mask & 4 && next(v)) last.volume = static_cast<uint8_t>(v > kItVolumeHighest ? 0 : v + 1);
    if (mask & 8) {
      int e = 0, param = 0;
      next(e);
      next(param);
      last.effect = static_cast<uint8_t>(e > kS3mLastEffect ? 0 : e);
      last.param = static_cast<uint8_t>(param);
    }
    // The upper mask bits reuse the remembered value with no bytes read, and the lower bits use
    // the value just read. A mask of 0x10 replays the last note.
    if (mask & 0x11) cell.note = last.note;
    if (mask & 0x22) cell.instrument = last.instrument;
    if (mask & 0x44) cell.volume = last.volume;
    if (mask & 0x88) {
      cell.effect = last.effect;
      cell.param = last.param;
    }
  }
}

// Gives the row count of the current order's pattern, or 64 when the number has no slot.
static int Rows(SndSong* song) {
  int p = song->orders[song->order];
  return p < song->patternSlots ? song->patterns[p].rows : 64;
}

// Moves `order` past skip markers; an end marker (or the end) goes to the restart order and
// finishes the song. Bounded: a list of markers only cannot loop for ever.
static void SettleOrder(SndSong* song) {
  for (int guard = 0; guard < 512; guard++) {
    // Restarting marks the song finished and loops, so that the restart order is itself checked
    // for markers.
    if (song->order >= song->length || song->orders[song->order] == 255) {
      song->order = song->restart;
      song->finished = true;
      continue;
    }
    if (song->orders[song->order] == 254) {
      song->order++;
      continue;
    }
    return;
  }
  song->order = 0;
}

// On a row's first tick it applies any pending order or row change, reads the row, lets SndItRow
// handle it and works out the next position. On the other ticks it only calls SndItRow.
static void SndItUpdate(SndSong* song) {
  song->tickCount++;
  if (song->tick == 0) {
    // A value of -1 in nextOrder or nextRow means no change is pending.
    bool newOrder = song->nextOrder >= 0;
    bool newRow = song->nextRow >= 0;
    if (newOrder) {
      song->order = song->nextOrder;
      // Finished once the last row has played to its last tick, as for the other formats.
      if (song->endAhead) song->finished = true;
      SettleOrder(song);
      SndQueueSongCallback(song, kQueueOrder, song->order);
    }
    // Packed rows can only be reached from the pattern start. A jump other than to the next row, a
    // new order, or no reader at all restarts the reader; drop rows are then read and discarded,
    // so a break to row 5 skips 5 rows.
    if ((newRow && song->nextRow != song->row + 1) || newOrder || !song->itRead) {
      PointReader(song);
      int drop = newRow ? song->nextRow : 0;
      // A target past the pattern's end plays from row 0.
      if (drop >= Rows(song)) drop = 0;
      for (int i = 0; i < drop; i++) ReadRow(song);
    }
    if (newRow) {
      song->row = song->nextRow < Rows(song) ? song->nextRow : 0;
      SndQueueSongCallback(song, kQueueRow, song->row);
    }
    // This is the row that plays now; its cells stay in itRow for every tick of the row.
    ReadRow(song);
    // Cleared before SndItRow so that B and C effects on this row can set them.
    song->nextOrder = song->nextRow = -1;
    song->endAhead = false;
    SndItRow(song);
    // Without a jump, play the next row; after the last row (63 of 64), go to the next order at
    // row 0.
    if (song->nextRow == -1) {
      song->nextRow = song->row + 1;
      if (song->nextRow >= Rows(song)) {
        song->nextOrder = song->order + 1;
        song->nextRow = 0;
      }
    }
    // Past the end, play goes to the restart order. endAhead makes the next row tick mark the song
    // finished, after this row has played out.
    if (song->nextOrder >= song->length) {
      song->nextOrder = song->restart;
      song->endAhead = true;
    }
  } else {
    SndItRow(song);
  }
  song->tick++;
  // A row lasts speed plus both delays: speed 6 with SE2 (patternDelay 12) lasts 18 ticks.
  if (song->tick >= song->speed + song->patternDelay + song->finePatternDelay) {
    song->tick = 0;
    song->patternDelay = song->finePatternDelay = 0;
  }
}
