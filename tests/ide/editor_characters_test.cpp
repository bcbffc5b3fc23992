// The editor's characters: a source that is valid UTF-8 is edited, searched and saved as UTF-8
// (a character of several bytes is one step of the cursor and one cell on the screen, and
// what is typed is written as UTF-8); any other source byte by byte, as Latin-1.
#include <gtest/gtest.h>

#include "ide/ide_local.h"
#include "tests/ide/ide_test_util.h"
#include "tests/whole_file.h"

namespace {

const std::string kE = "\xC3\xA9";            // é in UTF-8
const std::string kEuro = "\xE2\x82\xAC";     // € in UTF-8

}  // namespace

TEST(EditorCharacters, WellFormedUtf8Only) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true}, {"print 1", true}, {"caf" + kE, true}, {kEuro + "\xF0\x9F\x98\x80", true},
      {"caf\xE9", false},           // Latin-1
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\x80", false},              // a stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
  for (uint32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x1F600u}) {
    int length = 0;
    EXPECT_EQ(CharacterAt(EncodeUtf8(cp), 0, true, &length), cp);
    EXPECT_EQ(static_cast<size_t>(length), EncodeUtf8(cp).size());
  }
}

// The same keys in a UTF-8 file and in a Latin-1 one: the cursor steps over a whole character,
// backspace and delete take a whole one, é and € are written in the file's own encoding (€
// has no byte of Latin-1: "?", as before), and the saved file keeps one encoding.
TEST(EditorCharacters, EachFileIsEditedAndSavedInItsOwnEncoding) {
  TempFolder dir;
  const struct {
    const char* what;
    std::string file;
    bool utf8;
    int endColumn;  // of "café = 1"
    std::string saved;
  } cases[] = {
      {"UTF-8", "caf" + kE + " = 1\r\n", true, 9, "caf" + kE + kEuro + " = 1\r\n"},
      {"Latin-1", "caf\xE9 = 1\r\n", false, 8, "caf\xE9? = 1\r\n"},
      {"ASCII (read as UTF-8)", "cafe = 1\r\n", true, 8, "caf" + kE + kEuro + " = 1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir / "in.qva", c.file);
    SourceEditor editor(IdeMemoryHost());
    ASSERT_TRUE(editor.LoadSource(dir / "in.qva", nullptr));
    auto& b = editor.buffer();
    EXPECT_EQ(b.utf8, c.utf8);
    editor.PressKey(EditKey::kEnd);
    EXPECT_EQ(b.cursor.column, c.endColumn);
    EXPECT_EQ(editor.XFromColumn(0, b.cursor.column), 2 + 8 * kGlyphWidth);  // eight characters
    editor.PressKey(EditKey::kHome);
    for (int i = 0; i < 4; ++i) editor.PressKey(EditKey::kRight);
    editor.PressKey(EditKey::kLeft);
    EXPECT_EQ(b.cursor.column, 3);
    editor.TypeChar(0xE9);
    editor.TypeCodePoint(0x20AC);
    editor.PressKey(EditKey::kDelete);  // the character after the cursor, whole
    editor.TypeChar(8);                 // the one before it, whole
    editor.TypeCodePoint(0x20AC);
    ASSERT_TRUE(editor.SaveSource(dir / "out.qva", nullptr));
    EXPECT_EQ(ReadAll(dir / "out.qva"), c.saved);
    // A click on the fifth character's left half puts the cursor before it.
    EXPECT_EQ(editor.ColumnFromX(0, 2 + 4 * kGlyphWidth + 1), c.utf8 ? 5 : 4);
    // Find takes the requester's text (Latin-1) as the file writes it.
    b.cursor = {0, 0};
    ASSERT_EQ(editor.Find("\xE9"), 0);
    EXPECT_EQ(editor.SelectedText(), c.utf8 ? kE : "\xE9");
    EXPECT_EQ(editor.Replace("\xE9", "e"), 1);
  }
  // A new source is UTF-8: what is typed into it is saved as UTF-8.
  SourceEditor editor(IdeMemoryHost());
  editor.ClearSource();
  editor.TypeChar(0xE9);
  editor.TypeCodePoint(0x20AC);
  EXPECT_EQ(editor.SourceBytes(), kE + kEuro);
}
