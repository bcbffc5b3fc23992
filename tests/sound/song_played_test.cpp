// What the effect-test songs sound like, 20 ms window by window, against libxmp and libopenmpt:
// wherever the two reference players agree on a window's pitch, level or balance, ours agrees
// too. The songs: one effect per row, and the file variants real songs come in.
#include <algorithm>
#include <map>
#include <set>

#include "tests/sound/song_corpus.h"
#include "tests/sound/song_render.h"

using namespace fixtures;
using namespace songcheck;

namespace {

// Where we keep a rule of our own although both references play otherwise, by song and
// quantity, and why.
const std::map<std::string, std::set<std::string>> kOwnRule = {
    // MOD slides stop at a quarter of the period table's last entry going up and have no lower
    // limit; the references keep the Amiga's octaves.
    {"mod_period_limits", {"pitch"}},
    // Both references read the unplayed pattern's bytes as sample data and play noise, louder
    // than the samples (see below).
    {"mod_unplayed_pattern", {"loudness"}},
    // The square tremolo turns to its low half a tick apart in the two references; the one window
    // between them is ours either way.
    {"s3m_tremolo", {"level"}},
};

bool OwnRule(const std::string& name, const char* quantity) {
  for (const std::string& key : {name, name.substr(0, 4) + "*"}) {
    auto it = kOwnRule.find(key);
    if (it != kOwnRule.end() && it->second.count(quantity)) return true;
  }
  return false;
}

// One test a format, so that the formats' songs render side by side.
class SongsPlayedInFormat : public ::testing::TestWithParam<Format> {};

TEST_P(SongsPlayedInFormat, EveryEffectSongPlaysWhatBothReferencePlayersAgreeOn) {
  for (const CorpusSong& c : EffectCorpus()) {
    if (c.format != GetParam()) continue;
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = WriteSong(c.format, c.song);
    const double seconds = c.seconds;
    int error = 0;
    Render ours = RenderOurs(file, seconds, &error), xmp = RenderXmp(file, seconds), mpt = RenderOpenMpt(file, seconds);
    ASSERT_FALSE(ours.empty()) << "not loaded: error " << error;
    ASSERT_FALSE(xmp.empty());
    ASSERT_FALSE(mpt.empty());
    Agreement a = Agree(ours, xmp, mpt);
    EXPECT_GT(a.compared, 15);  // the references agree on a good part of the song
    std::string differences;
    for (const std::string& n : a.notes) differences += "\n  " + n;
    const std::pair<const char*, int> wrong[] = {
        {"pitch", a.pitchWrong}, {"level", a.levelWrong}, {"loudness", a.loudnessWrong}, {"pan", a.panWrong}};
    for (const auto& [quantity, windows] : wrong) {
      if (!OwnRule(c.name, quantity)) {
        EXPECT_EQ(windows, 0) << quantity << differences;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SongsPlayedInFormat, ::testing::Values(kMod, kS3m, kXm, kIt),
                         [](const auto& info) { return std::string(FormatExtension(info.param)); });

// A note held for a second plays at the references' pitch to a twentieth of a percent: the
// window comparison allows 2%, enough to tell a wrong note but not a wrong clock (a MOD at
// the NTSC Amiga's clock is 0.9% sharp, and its doubled channels beat against each other).
TEST(SongsPlayed, AHeldNotePlaysAtTheReferencesPitchToATwentiethOfAPercent) {
  for (Format f : {kMod, kS3m, kXm, kIt}) {
    SCOPED_TRACE(FormatExtension(f));
    std::vector<Cell> rows(10);
    rows[0] = Note(f, 0, 1);
    std::vector<uint8_t> file = WriteSong(f, Sequence(f, rows));
    const size_t from = kRate / 5, to = kRate;  // past the start, before the song ends
    auto pitch = [&](const Render& r) { return CrossingPitch(Mono(r), from, std::min(to, r.size() / 2), 3); };
    double ours = pitch(RenderOurs(file, 1.2)), xmp = pitch(RenderXmp(file, 1.2)), mpt = pitch(RenderOpenMpt(file, 1.2));
    ASSERT_NEAR(xmp / mpt, 1, 0.0005) << xmp << " " << mpt;
    EXPECT_NEAR(ours / xmp, 1, 0.0005) << ours << " Hz against " << xmp;
  }
}

// A MOD that stores a pattern no order plays keeps its samples at the end of the file: they
// sound as in the same song without that pattern (both references read pattern bytes as sample
// data there, and play noise).
TEST(SongsPlayed, AModWithAnUnplayedPatternReadsItsSamplesFromTheEnd) {
  const Song* plain = nullptr;
  const Song* unplayed = nullptr;
  std::vector<CorpusSong> corpus = EffectCorpus();
  for (const CorpusSong& c : corpus) {
    if (c.name == "mod_finetune") plain = &c.song;
    if (c.name == "mod_unplayed_pattern") unplayed = &c.song;
  }
  ASSERT_TRUE(plain && unplayed);
  double expected = SpectralCentroid(RenderOurs(WriteMod(*plain), 1.0));
  double got = SpectralCentroid(RenderOurs(WriteMod(*unplayed), 1.0));
  EXPECT_NEAR(got, expected, expected * 0.05);
}

// A Soundtracker sample packed to 4 bits (which neither reference plays) starts at its loop as
// the plain one does: every window sounds at the plain one's pitch.
TEST(SongsPlayed, APackedSoundtrackerSampleStartsAtItsLoopAsThePlainOneDoes) {
  std::vector<CorpusSong> corpus = EffectCorpus();
  auto looped = std::find_if(corpus.begin(), corpus.end(), [](const CorpusSong& c) { return c.name == "mod_soundtracker_loop"; });
  ASSERT_NE(looped, corpus.end());
  Song packed = looped->song;
  packed.samples[1].adpcm = true;
  std::vector<Window> plain = Windows(RenderOurs(WriteMod(looped->song), 1.0)), got = Windows(RenderOurs(WriteMod(packed), 1.0));
  ASSERT_EQ(got.size(), plain.size());
  int compared = 0;
  for (size_t i = 0; i < got.size(); i++) {
    if (got[i].hz == 0 || plain[i].hz == 0 || got[i].mixed || plain[i].mixed) continue;
    compared++;
    EXPECT_NEAR(got[i].hz / plain[i].hz, 1, 0.02) << "window " << i;
  }
  EXPECT_GT(compared, 40);
}

// A song played again sounds as it did the first time: what its effects change stays in the
// player's channels, never in the song's samples.
TEST(SongsPlayed, EveryEffectSongPlayedAgainSoundsAsTheFirstTime) {
  for (const CorpusSong& c : EffectCorpus()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = WriteSong(c.format, c.song);
    ASSERT_TRUE(StartSteppedLibrary(0, kRate, 64, 50));
    SndSong* song = SndLoadSongFromMemory(file.data(), file.size());
    ASSERT_NE(song, nullptr);
    std::vector<int16_t> passes[2];
    for (std::vector<int16_t>& pass : passes) {
      ASSERT_TRUE(SndPlaySong(song));
      pass = MixBlocks(static_cast<int>(c.seconds * 40));
      SndStopSong(song);
    }
    EXPECT_TRUE(passes[0] == passes[1]);
    SndFreeSong(song);
    SndShutdown();
    SndUseSteppedClock(false);
  }
}

// The comparison itself: a level lost over the whole song is taken out with each render's
// overall gain, so the level as rendered is compared too; and a song that does not load says why.
TEST(SongsPlayed, TheComparisonSeesALevelLostOverTheWholeSong) {
  std::vector<uint8_t> file = WriteSong(kXm, Sequence(kXm, {Note(kXm, 12, 1), Cell{}, Note(kXm, 7, 1)}));
  Render ours = RenderOurs(file, 1.0), xmp = RenderXmp(file, 1.0), mpt = RenderOpenMpt(file, 1.0);
  for (float& v : ours) v *= 0.5f;  // 6 dB down throughout
  Agreement a = Agree(ours, xmp, mpt);
  EXPECT_EQ(a.levelWrong, 0);
  EXPECT_GT(a.loudnessWrong, a.compared / 2);
  EXPECT_NEAR(a.oursGain, -6, 1);
}

// A render that stays silent is wrong wherever both references play one note, also where their
// levels differ by more than the level tolerance.
TEST(SongsPlayed, TheComparisonSeesASilentRender) {
  std::vector<uint8_t> file = WriteSong(kS3m, Sequence(kS3m, {Note(kS3m, 12, 1), Cell{}, Note(kS3m, 7, 1)}));
  Render xmp = RenderXmp(file, 1.0), mpt = RenderOpenMpt(file, 1.0), silent(xmp.size(), 0.0f);
  Agreement a = Agree(silent, xmp, mpt);
  EXPECT_GT(a.compared, 15);
  EXPECT_GT(a.levelWrong, a.compared / 2);
}

TEST(SongsPlayed, ASongThatDoesNotLoadSaysWhy) {
  std::vector<uint8_t> file = WriteSong(kXm, Sequence(kXm, {Note(kXm, 12, 1)}));
  file[60] = 5;  // a header too short to hold the order table
  int error = 0;
  EXPECT_TRUE(RenderOurs(file, 0.1, &error).empty());
  EXPECT_EQ(error, kSndErrFileFormat);
}

}  // namespace
