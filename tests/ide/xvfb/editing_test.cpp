// Editing as a user does it: the environment started as a user starts it (openbox on a private
// X server, keys and text through xdotool), one case a row, each at every screen size; what the
// keys did is read back from the file F3 saves, the title and the picture.
#include "tests/ide/xvfb/environment_harness.h"
#include "tests/whole_file.h"

namespace {

const std::string kE = "\xC3\xA9";         // é in UTF-8
const std::string kEuro = "\xE2\x82\xAC";  // € in UTF-8

// Saves with F3 and waits until the file holds the bytes expected; the bytes last read.
std::string SaveAndRead(Run& run, const fs::path& file, const std::string& expected) {
  run.Key("F3");
  return WaitForFile(file, [&](const std::string& bytes) { return bytes == expected; });
}

// The pixels of a character cell of the text's first row.
std::vector<uint32_t> Cell(const Screen& s, int column) {
  std::vector<uint32_t> pixels;
  for (int y = kTextTop; y < kTextTop + kRowHeight; ++y)
    for (int x = 2 + column * kGlyphWidth; x < 2 + (column + 1) * kGlyphWidth; ++x) pixels.push_back(s.At(x, y));
  return pixels;
}

// Ctrl+End (or View > End) at a source whose last line has its line end: what is typed there
// goes on a new last line, not in front of the last line's text.
void TypeAtTheEnd(Session& session, bool throughTheMenu) {
  const fs::path file = session.work / "prog.qva";
  std::ofstream(file, std::ios::binary) << "print 1\r\nprint 2\r\n";
  Run run(session);
  ASSERT_TRUE(run.Start({file.string()}));
  if (throughTheMenu) run.ClickMenuItem(3, 1);
  else run.Key("ctrl+End");
  run.Type("print 3");
  EXPECT_EQ(SaveAndRead(run, file, "print 1\r\nprint 2\r\nprint 3"), "print 1\r\nprint 2\r\nprint 3");
  if (throughTheMenu) return;
  // Shift+Ctrl+End selects from the cursor to the end.
  run.Key("ctrl+Home Down shift+ctrl+End ctrl+x");
  EXPECT_EQ(SaveAndRead(run, file, "print 1\r\n"), "print 1\r\n");
}

// Types a character of Latin-1 and one beyond it at the end of a file's first line: a UTF-8
// file shows é in one cell, the same as its own é, and saves what was typed as UTF-8; a Latin-1
// file keeps its bytes (€ has none: "?").
void TypeIntoAFileOfAnEncoding(Session& session, const std::string& text, const std::string& saved, bool utf8) {
  const fs::path file = session.work / "prog.qva";
  std::ofstream(file, std::ios::binary) << text;
  Run run(session);
  ASSERT_TRUE(run.Start({file.string()}));
  Screen& s = run.screen;
  run.Key("End");
  // é and € as the desktop types them. Neither is on the server's keyboard: xdotool binds each
  // to a spare key for the moment it presses it, and a window that reads the press after the
  // key was given back gets nothing; each is typed alone, held long enough to be read. xdotool
  // reads its text in the locale's encoding: a machine whose environment names none (the C
  // locale) would type the bytes of UTF-8 as Latin-1 letters, so it is told.
  for (const char* typed : {"\xC3\xA9", "\xE2\x82\xAC"})
    ASSERT_EQ(RunOnDisplay(std::string("LC_ALL=C.UTF-8 xdotool type --delay 400 '") + typed + "'"), 0) << typed;
  EXPECT_EQ(SaveAndRead(run, file, saved), saved);
  EXPECT_TRUE(s.WaitFor([&] { return Cell(s, 3) == Cell(s, 8); })) << "the typed é does not show as the file's own";
  if (utf8) {
    const std::vector<uint32_t> blank(Cell(s, 4).size(), IdeColour(0));
    EXPECT_EQ(Cell(s, 4), blank) << "the é of the file takes more than one cell";
  }
}

const EnvironmentCase kEditingCases[] = {
    // 2: one Ctrl+Z takes back one line of typing at most; Ctrl+Z again gives it back, and so
    // does Ctrl+Y after an undo.
    {"OneUndoTakesBackOneLineAndUndoAgainGivesItBack",
     [](Session& session) {
       const fs::path file = session.work / "prog.qva";
       std::ofstream(file, std::ios::binary) << "rem top\r\n";
       Run run(session);
       ASSERT_TRUE(run.Start({file.string()}));
       run.Key("ctrl+End");
       run.Type("a = 1");
       run.Key("Return");
       run.Type("b = 2");
       run.Key("Return");
       run.Type("c = 3");
       const std::string typed = "rem top\r\na = 1\r\nb = 2\r\nc = 3", undone = "rem top\r\na = 1\r\nb = 2";
       run.Key("ctrl+z");
       EXPECT_EQ(SaveAndRead(run, file, undone), undone);
       run.Key("ctrl+z");
       EXPECT_EQ(SaveAndRead(run, file, typed), typed);
       run.Key("ctrl+z");
       EXPECT_EQ(SaveAndRead(run, file, undone), undone);
       run.Key("ctrl+y");
       EXPECT_EQ(SaveAndRead(run, file, typed), typed);
     }},
    // 7: Ctrl+End and View > End go after the final line end.
    {"CtrlEndTypesOnANewLastLineAndShiftSelectsToIt", [](Session& session) { TypeAtTheEnd(session, false); }},
    {"ViewEndTypesOnANewLastLine", [](Session& session) { TypeAtTheEnd(session, true); }},
    // 8: a Find leaves its match selected; Replace after it still takes the whole text, and the
    // title says how many it replaced.
    {"ReplaceAfterAFindTakesTheWholeTextAndSaysHowMany",
     [](Session& session) {
       const fs::path file = session.work / "prog.qva";
       std::ofstream(file, std::ios::binary) << "x = 1\r\nprint x\r\nx = x + 1\r\n";
       Run run(session);
       ASSERT_TRUE(run.Start({file.string()}));
       run.Key("ctrl+f");
       ASSERT_TRUE(run.WaitForRequester());
       run.Type("print");
       run.Key("Return");
       ASSERT_TRUE(run.screen.WaitFor([&] { return !run.screen.RequesterShown(); })) << "the find did not end";
       run.Key("ctrl+r");
       ASSERT_TRUE(run.WaitForRequester());
       run.Type("x");
       run.Click(320, 246);  // the replacement's field
       run.Type("count");
       run.Key("Return");
       const std::string said = "Occurrences replaced: 4";
       EXPECT_EQ(run.WaitForTitle([&](const std::string& t) { return t == said; }), said);
       const std::string replaced = "count = 1\r\nprint count\r\ncount = count + 1\r\n";
       EXPECT_EQ(SaveAndRead(run, file, replaced), replaced);
     }},
    // 11: a UTF-8 file stays UTF-8, a Latin-1 one stays Latin-1.
    {"TypedCharactersGoIntoAUtf8FileAsUtf8",
     [](Session& session) {
       TypeIntoAFileOfAnEncoding(session, "caf" + kE + " = 1\r\n", "caf" + kE + " = 1" + kE + kEuro + "\r\n", true);
     }},
    {"TypedCharactersGoIntoALatin1FileAsLatin1",
     [](Session& session) { TypeIntoAFileOfAnEncoding(session, "caf\xE9 = 1\r\n", "caf\xE9 = 1\xE9?\r\n", false); }},
};

class Editing : public EnvironmentTable {};
TEST_P(Editing, Case) { RunRow(); }
INSTANTIATE_TEST_SUITE_P(EnvironmentWindow, Editing, AtEverySize(kEditingCases), CaseAtSizeName);

}  // namespace
