// Texts fitted to their room: a path gives up the middle of its folder (its file name and
// leading "/" stay), a question wraps at its words onto two lines so its start and the name it
// asks about stay whole, and a requester draws every line it was given.
#include <gtest/gtest.h>

#include "ide/ide_local.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
  return text;
}

class TextFit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadLanguageTables(QV_SOURCE_DIR "/data"));
    ASSERT_TRUE(BuildGlyphAtlas());
  }
};

TEST_F(TextFit, APathKeepsItsNameAndTheStartOfItsFolder) {
  const std::string deep = "/home/player/" + std::string(60, 'f') + "/starcatch/starcatch.qva";
  const struct {
    std::string path;
    int width;
    std::string shown;  // "" : shortened, checked by its ends
  } kPaths[] = {
      {"/games/space/there.qva", 255, "/games/space/there.qva"},  // fits: as it is
      {deep, 255, ""},
      {deep, 160, ""},
      {"starcatch.qva", 10, "starcatch.qva"},  // no folder to shorten
  };
  for (const auto& row : kPaths) {
    const std::string shown = ShortenPathToFit(row.path, row.width);
    if (!row.shown.empty()) {
      EXPECT_EQ(shown, row.shown);
      continue;
    }
    EXPECT_LE(TextWidth(shown), row.width) << shown;
    EXPECT_TRUE(shown.starts_with("/h")) << shown;
    EXPECT_TRUE(shown.ends_with("/starcatch.qva")) << shown;
    EXPECT_NE(shown.find("..."), std::string::npos) << shown;
  }
}

TEST_F(TextFit, AQuestionKeepsItsStartAndTheNameItAsksAbout) {
  const std::string deep = "/home/player/" + std::string(60, 'f') + "/starcatch/starcatch.qva";
  const struct {
    std::string text;
    std::string starts, holds;  // what the lines start with, and what they hold whole
  } kQuestions[] = {
      {IdeText(IdeTable::kDesc, 12), "Buffer 2 has", IdeText(IdeTable::kDesc, 12)},
      {deep + " " + IdeText(IdeTable::kDesc, 10), "/home", "/starcatch.qva " + IdeText(IdeTable::kDesc, 10)},
      {IdeText(IdeTable::kDesc, 41), IdeText(IdeTable::kDesc, 41), ""},
  };
  for (const auto& row : kQuestions) {
    const std::vector<std::string> lines = FitTextLines(row.text, 390, 2);
    ASSERT_LE(lines.size(), 2u) << row.text;
    for (const std::string& line : lines) EXPECT_LE(TextWidth(line), 390) << line;
    const std::string shown = Joined(lines);
    EXPECT_TRUE(shown.starts_with(row.starts)) << shown;
    EXPECT_NE(shown.find(row.holds), std::string::npos) << shown;
  }
}

// The confirmation requester draws a long question whole (every glyph's ink, on two lines)
// in the room above its buttons.
TEST_F(TextFit, TheConfirmationDrawsALongQuestionWhole) {
  const std::string question = IdeText(IdeTable::kDesc, 41);
  Surface* target = SurfaceCreate(640, 480);
  auto ink = [&](int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) count += (target->pixels[static_cast<size_t>(y) * 640 + x] & 0xFFFFFF) == GlyphInk(kPageMenu);
    return count;
  };
  SurfaceFill(*target, {0, 0, 640, 480}, 0);
  DrawIdeText(*target, question, kPageMenu, 0, 0);
  const int whole = ink(0, 0, 640, 20);
  Requester r;
  r.Open(4, 16);
  const SurfaceRect above = {r.panel().left, r.panel().top, r.panel().right, r.button(1).rect.top};
  auto drawnInk = [&](const std::string& asked) {
    SurfaceFill(*target, {0, 0, 640, 480}, 0);
    r.AskInstead(asked);
    r.Draw(*target, 0);
    return ink(above.left, above.top, above.right, above.bottom);
  };
  // The panel's own pixels under the glyphs may share their colour: a few either way.
  const int panelAlone = drawnInk(" ");
  EXPECT_NEAR(drawnInk(question) - panelAlone, whole, whole / 100);
  SurfaceDestroy(target);
}

}  // namespace
