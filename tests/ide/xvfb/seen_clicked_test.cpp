// What the user sees and clicks is right: the environment started as a user starts it
// (openbox on a private X server, xdotool), one case a row, each at every screen size; text is
// checked through the files the environment saves and its window's title where it can be, the
// picture where only the picture shows it.
#include "tests/ide/xvfb/environment_harness.h"
#include "tests/whole_file.h"

#include <algorithm>
#include <cmath>

namespace {

// The contrast of two colours as WCAG reckons it (1 to 21): 4.5 reads as body text, 3 as a
// disabled item still does.
double Luminance(uint32_t c) {
  double sum = 0;
  const double weights[3] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    const double v = ((c >> (16 - 8 * i)) & 0xFF) / 255.0;
    sum += weights[i] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return sum;
}
double Contrast(uint32_t a, uint32_t b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text in a part of the picture: the two colours most of it is drawn in
// (the background, then the ink), glyphs being drawn without smoothing.
double TextContrast(const Screen& screen, SurfaceRect r) {
  std::vector<std::pair<uint32_t, int>> counts;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const uint32_t p = screen.At(x, y);
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == p; });
      if (it == counts.end()) counts.push_back({p, 1});
      else ++it->second;
    }
  std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return counts.size() < 2 ? 1.0 : Contrast(counts[0].first, counts[1].first);
}

std::string Numbered(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// The picture lies where the screen reckons it (its place and scale): the menu bar's face at
// both ends of its top rows, and the window's black bands just outside it where there are any.
bool PictureEdgesWhereExpected(const Screen& s) {
  const int y = s.top + 2 * s.scale, right = s.left + 640 * s.scale;
  auto band = [&](int x, int yy) { return s.shot.pixels[static_cast<size_t>(yy) * s.shot.width + x] == 0; };
  return s.At(0, 2) == IdeColour(4) && s.At(639, 2) == IdeColour(4) && (s.left <= s.windowX || band(s.left - 1, y)) &&
         (right >= s.windowX + s.windowWidth || band(right, y)) && (s.top <= s.windowY || band(s.left + 4, s.top - 1));
}

void PictureFitsAndClicksLand(Session& session);

const EnvironmentCase kSeenCases[] = {
    // 9: the source's text reads whole on the editor's own background (no glyph boxed in
    // black, the underscore there), and every text the environment shows reads against what
    // it is drawn on.
    {"TextReadsWholeOnItsOwnBackground",
     [](Session& session) {
       std::ofstream(session.work / "prog.qva", std::ios::binary) << "print guy_pux, gjqy\r\nrem a comment\r\n";
       Run run(session);
       ASSERT_TRUE(run.Start({(session.work / "prog.qva").string()}));
       Screen& s = run.screen;
       for (int y = kTextTop; y < kTextTop + 2 * kRowHeight; ++y)
         for (int x = 2; x < 2 + 19 * kGlyphWidth; ++x) ASSERT_NE(s.At(x, y), 0u) << "a black box at " << x << "," << y;
       const int underscore = 2 + 9 * kGlyphWidth;
       bool ink = false;
       for (int y = kTextTop; y < kTextTop + kRowHeight; ++y)
         for (int x = underscore; x < underscore + kGlyphWidth; ++x) ink = ink || s.At(x, y) != IdeColour(0);
       EXPECT_TRUE(ink) << "the underscore of guy_pux does not show";
       EXPECT_GE(TextContrast(s, {2, kTextTop, 2 + 19 * kGlyphWidth, kTextTop + kRowHeight}), 4.5) << "source text";
       EXPECT_GE(TextContrast(s, {2, kTextTop + kRowHeight, 2 + 13 * kGlyphWidth, kTextTop + 2 * kRowHeight}), 4.5)
           << "comment";
       const SurfaceRect status = {2, 463, 200, 479};
       EXPECT_GE(TextContrast(s, status), 4.5) << "status line (what was loaded)";
       // The first line selected: its own paper and ink.
       run.Key("shift+End");
       ASSERT_TRUE(s.WaitFor([&] { return s.At(2, kTextTop) == IdeColour(1); })) << "the line was not selected";
       EXPECT_GE(TextContrast(s, {2, kTextTop, 2 + 19 * kGlyphWidth, kTextTop + kRowHeight}), 4.5) << "selected text";
       // The Edit menu open: Undo is disabled at the start, Find enabled; the click puts the
       // source's own title on the status line, in its second kind of ink.
       run.Click(MenuTitleCentre(2), 30);
       ASSERT_TRUE(s.WaitFor([&] { return s.At(MenuTitleLeft(2) + 2, 45) == IdeColour(4); })) << "the Edit menu did not open";
       const int item = MenuTitleLeft(2) + 5, undo = 42, find = 42 + 16 * 7;
       const struct {
         const char* what;
         SurfaceRect r;
         double least;
       } kTexts[] = {
           {"status line (the source's title)", status, 4.5},
           {"menu title", {MenuTitleCentre(1) - 12, 23, MenuTitleCentre(1) + 12, 36}, 4.5},
           {"disabled item", {item, undo + 1, item + 32, undo + 15}, 3.0},
           {"enabled item", {item, find + 1, item + 32, find + 15}, 4.5},
       };
       for (const auto& text : kTexts) EXPECT_GE(TextContrast(s, text.r), text.least) << text.what;
     }},
    // 10 and 13: the picture shows whole on the screen at the largest whole scale that fits
    // (2x from 1280 x 960 up; on a 640 x 480 screen the window's frame would push the status line
    // off it), a window with room to grow may be made larger or maximised and keeps its picture
    // at the largest whole scale it holds, and a click on a character's left half puts the
    // cursor before it, on its right half after it, at any scale.
    {"ThePictureFitsAndClicksLand", PictureFitsAndClicksLand},
    // 11: marking held below the text scrolls at a pace one can follow: a line every 40 ms at
    // most however often the environment's passes come (they came every millisecond or so, a
    // line each), so while held it takes tens of lines a second, not thousands.
    {"ADragBelowTheTextScrollsAtAReadablePace",
     [](Session& session) {
       std::ofstream(session.work / "prog.qva", std::ios::binary) << Numbered(6000);
       Run run(session);
       ASSERT_TRUE(run.Start({(session.work / "prog.qva").string()}));
       Screen& s = run.screen;
       auto row = [&](int n) {
         std::vector<uint32_t> pixels;
         for (int x = 2; x < 100; ++x) pixels.push_back(s.At(x, kTextTop + n * kRowHeight + 6));
         return pixels;
       };
       auto firstRow = [&] { return row(0); };
       const std::vector<uint32_t> unscrolled = firstRow(), secondUnmarked = row(1);
       Xdotool("mousemove " + s.ScreenPoint(2, 48) + " mousedown 1");
       Xdotool("mousemove " + s.ScreenPoint(100, 200));
       // The first row marked whole, not yet scrolled (the second one is marked too: the drag
       // reached past it).
       ASSERT_TRUE(s.WaitFor([&] { return firstRow() != unscrolled && row(1) != secondUnmarked; }))
           << "the drag marked nothing";
       const std::vector<uint32_t> marked = firstRow();
       const auto held = std::chrono::steady_clock::now();
       Xdotool("mousemove " + s.ScreenPoint(100, 470));
       // Scrolled: however slowly a loaded machine lets the environment go, the wait is for
       // the scroll itself. The pace's bound below counts the wall's time, never less than
       // the environment's own, so a slow run only allows more.
       ASSERT_TRUE(s.WaitFor([&] { return firstRow() != marked; })) << "the text did not scroll";
       usleep(1500000);  // held there as a user holds it
       Xdotool("mouseup 1");
       run.Key("ctrl+x F3");
       const std::string kept = WaitForFile(session.work / "prog.qva", [](const std::string& b) { return !b.starts_with("line 0"); });
       // The most the pace allows in the time the environment could have been scrolling (from
       // the move below the text to the save that came after the release).
       const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - held).count();
       const int cut = 6000 - static_cast<int>(std::count(kept.begin(), kept.end(), '\n'));
       EXPECT_GT(cut, kVisibleRows);
       EXPECT_LE(cut, kVisibleRows + 1 + static_cast<int>(ms / kHeldScrollMs)) << "the drag marked " << cut << " lines in " << ms << " ms";
     }},
    // 12: the recent files show the list as it is (the source named at start first), and an
    // item loads the file it names.
    {"TheRecentFilesMenuLoadsWhatItNames",
     [](Session& session) {
       std::ofstream(session.work / "a.qva", std::ios::binary) << "rem a\r\n";
       std::ofstream(session.work / "b.qva", std::ios::binary) << "rem b\r\n";
       session.WriteWinIni("RECENTFILE1=a.qva\nRECENTPATH1=" + session.work.string() + "\n");
       Run run(session);
       ASSERT_TRUE(run.Start({(session.work / "b.qva").string()}));
       run.ClickMenuItem(1, 11);  // after b.qva, the file named at start: a.qva
       ASSERT_TRUE(run.screen.WaitFor([&] { return run.screen.EditorShown(); }));
       run.Type("z");
       run.Key("F3");
       EXPECT_EQ(WaitForFile(session.work / "a.qva", [](const std::string& b) { return b[0] == 'z'; }), "zrem a\r\n");
       EXPECT_EQ(ReadAll(session.work / "b.qva"), "rem b\r\n");
     }},
    // A failed build says why (the compiler's message and line), and the title never keeps a
    // message that has passed: a load replaces it in the window's title too, an edit takes the
    // load's message away, and a recent file that is gone says so.
    {"TheTitleSaysWhatHappenedLast",
     [](Session& session) {
       std::ofstream(session.work / "prog.qva", std::ios::binary) << "x = 1\r\nthis is not basic (\r\n";
       std::ofstream(session.work / "other.qva", std::ios::binary) << "rem other\r\n";
       Run run(session);
       ASSERT_TRUE(run.Start({(session.work / "prog.qva").string()}));
       run.Key("F6");
       run.Type("game");
       run.Key("Return");
       const std::string failed = Words(IdeTable::kDesc, 18) + ": line 2: ";
       const std::string title = run.WaitForTitle([&](const std::string& t) { return t.starts_with(failed); });
       EXPECT_EQ(title.substr(0, failed.size()), failed);
       EXPECT_GT(title.size(), failed.size() + 4) << title;
       EXPECT_FALSE(fs::exists(session.work / "game"));
       run.Key("F2");
       run.Type("other.qva");
       run.Key("Return");
       EXPECT_EQ(run.WaitForTitle([](const std::string& t) { return t == Words(IdeTable::kDesc, 13); }),
                 Words(IdeTable::kDesc, 13));
       // The load's message goes at the first change after it.
       run.Type("x");
       EXPECT_NE(run.WaitForTitle([](const std::string& t) { return t != Words(IdeTable::kDesc, 13); }),
                 Words(IdeTable::kDesc, 13));
       // A recent file gone since says it could not be loaded, and which.
       fs::remove(session.work / "prog.qva");
       run.ClickMenuItem(1, 11);
       ASSERT_TRUE(run.WaitForRequester());
       run.Click(kNoX, kAnswerY);  // not saved first
       const std::string cannot = Words(IdeTable::kDesc, 14) + ": ";
       const std::string said = run.WaitForTitle([&](const std::string& t) { return t.starts_with(cannot); });
       EXPECT_TRUE(said.starts_with(cannot) && said.find("prog.qva") != std::string::npos) << said;
     }},
};

// Cases 10 and 13 at a screen size: the picture's place and scale, a larger window where the
// screen has room for one, then clicks on the right half of "e" and the left half of "c"; then
// the window maximised by the window manager where it does not fill the screen already, and
// clicks on the right half of "a" and the left half of "f".
void PictureFitsAndClicksLand(Session& session) {
  std::ofstream(session.work / "prog.qva", std::ios::binary) << "abcdef\r\n";
  Run run(session);
  ASSERT_TRUE(run.Start({(session.work / "prog.qva").string()}));
  Screen& s = run.screen;
  // Whole on the screen, and drawn where the largest whole scale the window holds puts it.
  auto onScreen = [&](const char* when) {
    const std::string place = std::to_string(s.left) + "," + std::to_string(s.top) + " x" + std::to_string(s.scale);
    EXPECT_TRUE(s.left >= 0 && s.top >= 0 && s.left + 640 * s.scale <= s.shot.width &&
                s.top + 480 * s.scale <= s.shot.height)
        << when << ": the picture lies at " << place << " on a " << s.shot.width << "x" << s.shot.height << " screen";
    EXPECT_TRUE(PictureEdgesWhereExpected(s)) << when << ": the picture is not drawn at " << place;
  };
  EXPECT_EQ(s.scale, session.screen.scale);
  onScreen("at the start");
  if (s.shot.width >= 1280 + 64) {
    const int width = s.shot.width - 20, height = s.shot.height - 60;
    Xdotool("search --onlyvisible --class quorvanel windowsize " + std::to_string(width) + " " + std::to_string(height));
    // The window's new size shows before the picture is drawn again in it: wait for both.
    ASSERT_TRUE(s.WaitFor([&] { return s.windowWidth == width && s.EditorShown() && PictureEdgesWhereExpected(s); }))
        << "the window could not be made larger, or the picture was not drawn again where its scale puts it";
    EXPECT_EQ(s.scale, std::min(width / 640, height / 480));
    onScreen("made larger");
  }
  // A character's right half puts the cursor after it, its left half before it.
  auto clickAndType = [&](int column, bool rightHalf, const char* typed) {
    run.Click(2 + column * kGlyphWidth + (rightHalf ? kGlyphWidth - 2 : 1), kTextTop + 6);
    run.Type(typed);
  };
  clickAndType(4, true, "Y");
  clickAndType(2, false, "X");
  if (s.windowWidth < s.shot.width) {
    const int before = s.windowWidth;
    s.Maximise();
    ASSERT_TRUE(s.WaitFor([&] { return s.windowWidth > before && s.EditorShown() && PictureEdgesWhereExpected(s); }))
        << "the window was not maximised, or the picture was not drawn again where its scale puts it";
    EXPECT_GE(s.windowWidth, s.shot.width - 16);
    onScreen("maximised");
  }
  clickAndType(0, true, "1");
  clickAndType(8, false, "2");
  run.Key("F3");
  EXPECT_EQ(WaitForFile(session.work / "prog.qva", [](const std::string& b) { return b != "abcdef\r\n"; }),
            "a1bXcdeY2f\r\n");
}

class SeenAndClicked : public EnvironmentTable {};
TEST_P(SeenAndClicked, Case) { RunRow(); }
INSTANTIATE_TEST_SUITE_P(EnvironmentWindow, SeenAndClicked, AtEverySize(kSeenCases), CaseAtSizeName);

}  // namespace
