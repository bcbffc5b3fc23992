// Each fixture song against libxmp: the period and volume of every voice on every tick, and
// the rendered sound's loudness over time. Where our player differs on purpose, the allow-list
// below names the group, the quantity and why.
#include <xmp.h>

#include <cmath>
#include <map>
#include <set>

#include "sound/songs/songs_local.h"
#include "tests/sound/song_groups.h"
#include "tests/sound/sound_test_util.h"

using namespace fixtures;

namespace {

// Quantities left out of the tick comparison, by "format/group", and why.
const std::map<std::string, std::set<std::string>> kAllowed = {
    // Every format: when a tremolo ends, its last offset stays in the volume for good (libxmp
    // drops it). IT vibrato runs on the row tick as well, a step ahead of libxmp's.
    {"mod/vibrato_tremolo", {"volume"}},
    {"s3m/vibrato_tremolo", {"volume"}},
    {"xm/vibrato_tremolo", {"volume"}},
    {"it/vibrato_tremolo", {"period", "volume"}},
    // From the first key-off (row 2) the fade-out and the released envelope start on the
    // key-off tick in our player and a tick apart in libxmp's; the envelope up to the sustain
    // point (rows 0-1) is compared exactly.
    {"xm/envelopes_pingpong", {"volume-from-row-2"}},
    {"it/envelopes_pingpong", {"volume-from-row-2"}},
    // An offset past the sample's end: we start at its last frame, libxmp plays nothing.
    {"it/sample_offset", {"volume"}},
};

const char* FormatName(Format f) {
  static const char* kNames[] = {"mod", "s3m", "xm", "it"};
  return kNames[f];
}

struct TickState {
  int period[8];  // in Amiga periods (MOD/S3M) or the format's own units; 0 = silent
  int volume[8];
  int row;
};

// Our per-tick state, driving the update callback directly.
std::vector<TickState> OurTicks(SndSong* song, int ticks) {
  std::vector<TickState> out;
  for (int t = 0; t < ticks; t++) {
    song->update(song);
    TickState s{};
    s.row = song->row;
    for (int c = 0; c < song->channelCount && c < 8; c++) {
      SndSongVoice* v = FirstVoice(&song->channels[c]);
      bool sounding = v->channel && v->channel->sample;
      s.period[c] = sounding ? (v->period + v->periodDelta) : 0;
      s.volume[c] = sounding ? v->volume + v->volumeDelta : 0;
      // libxmp reports XM volumes after the envelope and the fade-out.
      if (sounding && song->type == kSndSongIt && (song->flags & 4)) {
        s.volume[c] = static_cast<int>(static_cast<int64_t>(s.volume[c]) * v->env[0].current * v->fadeVolume / (64 * 1024));
      }
      if (sounding && song->type == kSndSongXm) {
        s.volume[c] = static_cast<int>(static_cast<int64_t>(s.volume[c]) * v->env[0].current * v->fadeVolume / (64 * 65536));
      }
    }
    out.push_back(s);
  }
  return out;
}

std::vector<TickState> XmpTicks(const std::vector<uint8_t>& file, int ticks, int channels) {
  std::vector<TickState> out;
  xmp_context x = xmp_create_context();
  EXPECT_EQ(xmp_load_module_from_memory(x, const_cast<uint8_t*>(file.data()), static_cast<long>(file.size())), 0);
  xmp_start_player(x, 44100, 0);
  for (int t = 0; t < ticks; t++) {
    xmp_play_frame(x);
    xmp_frame_info fi;
    xmp_get_frame_info(x, &fi);
    TickState s{};
    s.row = fi.row;
    for (int c = 0; c < channels && c < 8; c++) {
      s.period[c] = static_cast<int>(std::lround(fi.channel_info[c].period / 4096.0));
      s.volume[c] = fi.channel_info[c].volume;
    }
    out.push_back(s);
  }
  xmp_end_player(x);
  xmp_release_module(x);
  xmp_free_context(x);
  return out;
}

class SongCompare : public SteppedSound, public ::testing::WithParamInterface<Format> {};

TEST_P(SongCompare, PeriodAndVolumeOfEveryVoiceOnEveryTickMatchLibxmp) {
  Format f = GetParam();
  for (const Group& g : Groups(f)) {
    SCOPED_TRACE(std::string(FormatName(f)) + "/" + g.name);
    std::vector<uint8_t> file = WriteSong(f, g.song);
    SndSong* song = SndLoadSongFromMemory(file.data(), file.size());
    ASSERT_NE(song, nullptr) << SndGetError();
    ASSERT_TRUE(SndPlaySong(song));
    int rows = 0;
    for (const Pattern& p : g.song.patterns) rows += p.rows;
    int ticks = rows * g.song.speed;
    std::vector<TickState> ours = OurTicks(song, ticks);
    std::vector<TickState> ref = XmpTicks(file, ticks, g.song.channels);
    auto allowed = kAllowed.find(std::string(FormatName(f)) + "/" + g.name);
    auto skip = [&](const char* what) { return allowed != kAllowed.end() && allowed->second.count(what); };
    int mismatches = 0, compared = 0;
    for (int t = 0; t < ticks && mismatches < 5; t++) {
      for (int c = 0; c < g.song.channels && c < 8; c++) {
        if (ref[t].period[c] == 0 || ours[t].period[c] == 0) continue;  // silent in one of them
        compared++;
        int ourPeriod = ours[t].period[c] / 4;
        if (!skip("period") && std::abs(ourPeriod - ref[t].period[c]) > 1) {
          ADD_FAILURE() << "tick " << t << " row " << ref[t].row << " channel " << c << ": period " << ourPeriod
                        << " vs " << ref[t].period[c];
          mismatches++;
        }
        bool released = skip("volume-from-row-2") && ref[t].row >= 2;
        if (!skip("volume") && !released && ours[t].volume[c] != ref[t].volume[c]) {
          ADD_FAILURE() << "tick " << t << " row " << ref[t].row << " channel " << c << ": volume "
                        << ours[t].volume[c] << " vs " << ref[t].volume[c];
          mismatches++;
        }
      }
    }
    EXPECT_GT(compared, ticks / 4);  // the voices did sound in both players
    SndFreeSong(song);
  }
}

// Every tempo a song can set gives a tick of as many frames as libxmp's (a tick a frame short at
// tempo 126 puts a song 130 ms ahead after two minutes).
class SongTempo : public SteppedSound {};

TEST_F(SongTempo, EveryTempoGivesTheTickLengthOfLibxmp) {
  // One row a tick, each setting the next tempo from 32 to 255.
  Song s = BaseSong(kXm, 224, 1);
  s.speed = 1;
  for (int r = 0; r < 224; r++) s.patterns[0].cells[r][0] = Effect(0xF, 32 + r);
  std::vector<uint8_t> file = WriteXm(s);
  SndSong* song = SndLoadSongFromMemory(file.data(), file.size());
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(SndPlaySong(song));
  xmp_context x = xmp_create_context();
  ASSERT_EQ(xmp_load_module_from_memory(x, file.data(), static_cast<long>(file.size())), 0);
  xmp_start_player(x, 44100, 0);
  for (int r = 0; r < 224; r++) {
    song->update(song);
    xmp_play_frame(x);
    xmp_frame_info fi;
    xmp_get_frame_info(x, &fi);
    EXPECT_EQ(song->samplesPerTick, fi.buffer_size / 4) << "tempo " << song->tempo;
  }
  xmp_end_player(x);
  xmp_release_module(x);
  xmp_free_context(x);
  SndFreeSong(song);
}

// Loudness over time, 10 ms windows of the mono sum, each render scaled to its own mean.
std::vector<double> Envelope(const std::vector<int16_t>& stereo, size_t frames) {
  std::vector<double> out;
  const size_t window = 441;
  for (size_t start = 0; start + window <= frames; start += window) {
    double sum = 0;
    for (size_t i = start; i < start + window; i++) {
      double m = stereo[i * 2] + stereo[i * 2 + 1];
      sum += m * m;
    }
    out.push_back(std::sqrt(sum / window));
  }
  double mean = 0;
  for (double v : out) mean += v;
  mean /= out.empty() ? 1 : out.size();
  for (double& v : out) v = mean > 0 ? v / mean : 0;
  return out;
}

TEST_P(SongCompare, RenderedLoudnessFollowsLibxmpWithinTolerance) {
  Format f = GetParam();
  for (const Group& g : Groups(f)) {
    SCOPED_TRACE(std::string(FormatName(f)) + "/" + g.name);
    std::vector<uint8_t> file = WriteSong(f, g.song);
    SndSong* song = SndLoadSongFromMemory(file.data(), file.size());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(SndPlaySong(song));
    const int blocks = 40;  // one second
    std::vector<int16_t> ours = MixBlocks(blocks);
    size_t frames = ours.size() / 2;
    std::vector<int16_t> ref(frames * 2);
    xmp_context x = xmp_create_context();
    xmp_load_module_from_memory(x, file.data(), static_cast<long>(file.size()));
    xmp_start_player(x, 44100, 0);
    xmp_set_player(x, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    xmp_play_buffer(x, ref.data(), static_cast<int>(ref.size() * 2), 0);
    xmp_end_player(x);
    xmp_release_module(x);
    xmp_free_context(x);
    // The mixer's output starts one ring (minus the block being written) behind the ticks, so
    // ours is aligned by the first loud window of each.
    std::vector<double> a = Envelope(ours, frames), b = Envelope(ref, frames);
    auto first = [](const std::vector<double>& e) {
      for (size_t i = 0; i < e.size(); i++) if (e[i] > 0.05) return i;
      return e.size();
    };
    size_t oa = first(a), ob = first(b);
    double diff = 0;
    size_t n = 0;
    for (; oa + n < a.size() && ob + n < b.size(); n++) diff += std::fabs(a[oa + n] - b[ob + n]);
    ASSERT_GT(n, 20u);
    // Tolerance: the mean difference of the scaled loudness stays under 0.35 (the players differ
    // in volume ramping and in the tick on which a tremolo step lands, which moves a deep
    // tremolo's loudness by a whole 10 ms window).
    EXPECT_LT(diff / n, 0.35);
    SndFreeSong(song);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SongCompare, ::testing::Values(kMod, kS3m, kXm, kIt), [](const auto& info) {
  return std::string(FormatName(info.param));
});

}  // namespace
