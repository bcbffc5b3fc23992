// The environment's drawing: the glyph atlas rendered once through FreeType, text from its
// cells, the editor's rows, the status line and the compile progress panel.
#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "ide/ide_local.h"
#include "platform/text.h"

namespace {

// Lives from BuildGlyphAtlas to FreeGlyphAtlas.
Surface* gAtlas = nullptr;

struct PageColours {
  uint32_t paper, ink;
};
// Page by page, the cell background and the glyph colour. The source text's pages are drawn
// on the text area's own colour (entry 0), so no glyph sits in a box of another; the menu
// pages' black paper is left out when drawn (colour-keyed) over the bar's face, on which their
// ink must read: white, and for disabled items a grey that still does (3:1), not the face's
// own dark edge colour.
constexpr uint32_t kTextPaper = 0x081008;
constexpr int kTextFontSize = 12, kUiFontSize = 13;
constexpr PageColours kPages[8] = {
    {kTextPaper, 0xFFFFFF}, {0xFFFFFF, 0x0F0F0F}, {0x000000, 0x0F0F0F}, {kTextPaper, 0xFFFFFF},
    {0x000000, 0xFFE20B}, {0x000000, 0xFFFFFF}, {0x000000, 0xBEBCD4}, {kTextPaper, 0xFFFFD2},
};

constexpr uint32_t kColours[9] = {0x081008, 0xFFFFFF, 0xFFFFFF, 0x7D7AA3, 0x64618C,
                                  0x4B4877, 0xF02020, 0xB00000, 0x700000};

bool Selected(const SourceBuffer& b, int line, int col) {
  if (b.start == b.end) return false;
  if (line > b.start.line && line < b.end.line) return true;
  if (b.start.line == b.end.line) return line == b.start.line && col >= b.start.column && col < b.end.column;
  return (line == b.start.line && col >= b.start.column) || (line == b.end.line && col < b.end.column);
}

}  // namespace

uint32_t GlyphInk(int page) { return page >= 0 && page < 8 ? kPages[page].ink : 0; }
int TextFontSize() { return kTextFontSize; }

uint32_t IdeColour(int entry) { return entry >= 0 && entry < 9 ? kColours[entry] : 0; }

uint32_t IdeColourForDepth(int entry, int depth, bool requester) {
  static constexpr uint32_t kIndices[9] = {24, 255, 233, 178, 132, 89, 249, 139, 1};
  static constexpr uint32_t kRequesterIndices[6] = {24, 178, 132, 89, 196, 255};
  static constexpr uint32_t kRequesterWords[6] = {2145, 63390, 29648, 17160, 57030, 65535};
  static constexpr uint32_t kWords[9] = {2145, 65535, 65535, 0, 0, 0, 61700, 45056, 28672};
  const int count = requester ? 6 : 9;
  if (entry < 0 || entry >= count) return 0;
  if (depth == 8) return requester ? kRequesterIndices[entry] : kIndices[entry];
  if (depth == 16) {
    if (requester) return kRequesterWords[entry];
    // The edge and face colours are given as RGB: red in the low byte.
    if (entry >= 3 && entry <= 5) {
      const uint32_t c = kColours[entry];
      return ToRgb565(((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16));
    }
    return kWords[entry];
  }
  if (requester) {
    // The 5:6:5 words widened to 8 bits a channel.
    const uint32_t w = kRequesterWords[entry];
    const uint32_t r = (w >> 11) & 31, g = (w >> 5) & 63, b = w & 31;
    return ((r * 255 / 31) << 16) | ((g * 255 / 63) << 8) | (b * 255 / 31);
  }
  return kColours[entry];
}

uint16_t ToRgb565(uint32_t colorref) {
  const uint32_t r = colorref & 0xFF, g = (colorref >> 8) & 0xFF, b = (colorref >> 16) & 0xFF;
  return static_cast<uint16_t>((r * 31 / 255) * 2048 + (g * 63 / 255) * 32 + b * 31 / 255);
}

SurfaceRect GlyphCell(int glyph) {
  const int page = glyph >> 8, c = std::max(glyph & 255, 32) - 32;
  const int x = (c % 28) * kCellWidth, y = page * 128 + (c / 28) * kCellHeight;
  return {x, y, x + kCellWidth, y + kCellHeight};
}

// The source text's face and the other pages' narrower one, each glyph in its own 12 x 16 cell
// from the left; both step 8 px. The source text's size is the largest whose glyphs each fit
// the 13 px rows whole: a larger face lost descenders, underscores and accents to the rows
// around it ("guy_pux" read "guy pux", "g" read "q").
constexpr int kUiAdvance = 8;
bool IsTextPage(int page) { return page == kPageText || page == kPageSelected || page == kPageComment; }

int GlyphAdvance(int glyph) {
  if ((glyph & 255) < 32) return 0;
  return IsTextPage(glyph >> 8) ? kGlyphWidth : kUiAdvance;
}

namespace {

// Where a character of the text face is drawn in its cell so that all its ink lies in the
// first kRowHeight rows: its top at row 0 when drawn 2 px up, moved down or up as far as a tall
// or deep glyph (an accented capital) needs. Rows of ink are found by drawing it once.
int TextGlyphTop(PlatformFont* font, uint32_t c, Surface& scratch) {
  constexpr int kMargin = 8;
  SurfaceFill(scratch, {0, 0, scratch.width, scratch.height}, 0);
  FontDrawCharacter(font, scratch, 0, kMargin - 2, c, 0xFFFFFF);
  int top = scratch.height, bottom = -1;
  for (int y = 0; y < scratch.height; ++y)
    for (int x = 0; x < scratch.width; ++x)
      if (scratch.pixels[static_cast<size_t>(y) * scratch.width + x] != 0) top = std::min(top, y), bottom = y;
  if (bottom < 0) return -2;
  top -= kMargin, bottom -= kMargin;
  int shift = 0;
  if (bottom + shift > kRowHeight - 1) shift = kRowHeight - 1 - bottom;
  if (top + shift < 0) shift = -top;
  return -2 + shift;
}

// The characters of a UTF-8 source beyond Latin-1 (the atlas holds 224 a page), each drawn
// into a cell of its own at its first use, in the source text's face; lives from
// BuildGlyphAtlas to FreeGlyphAtlas.
constexpr int kWideColumns = 32, kWideRows = 64;
struct WideGlyphs {
  PlatformFont* font = nullptr;
  int left = 0;                              // where a glyph starts in its cell
  Surface* cells = nullptr;                  // kWideColumns x kWideRows cells
  Surface* scratch = nullptr;                // for finding a glyph's rows of ink
  std::unordered_map<uint64_t, int> slots;   // page << 32 | code point: its cell
} gWideGlyphs;

// The cell of a character beyond Latin-1 in a text page, drawn now when it is not there yet;
// empty without the font. When every cell is taken, they are all drawn again as needed.
SurfaceRect WideGlyphCell(int page, uint32_t codePoint) {
  if (gWideGlyphs.font == nullptr) return {};
  if (gWideGlyphs.cells == nullptr) gWideGlyphs.cells = SurfaceCreate(kWideColumns * kCellWidth, kWideRows * kCellHeight);
  if (gWideGlyphs.scratch == nullptr) gWideGlyphs.scratch = SurfaceCreate(kCellWidth, kCellHeight + 16);
  if (gWideGlyphs.cells == nullptr || gWideGlyphs.scratch == nullptr) return {};
  const uint64_t key = (uint64_t{static_cast<uint32_t>(page)} << 32) | codePoint;
  auto found = gWideGlyphs.slots.find(key);
  int slot;
  if (found != gWideGlyphs.slots.end()) {
    slot = found->second;
  } else {
    if (gWideGlyphs.slots.size() >= static_cast<size_t>(kWideColumns * kWideRows)) gWideGlyphs.slots.clear();
    slot = static_cast<int>(gWideGlyphs.slots.size());
    gWideGlyphs.slots.emplace(key, slot);
  }
  const int x = (slot % kWideColumns) * kCellWidth, y = (slot / kWideColumns) * kCellHeight;
  const SurfaceRect cell{x, y, x + kCellWidth, y + kCellHeight};
  if (found == gWideGlyphs.slots.end()) {
    SurfaceFill(*gWideGlyphs.cells, cell, kPages[page].paper);
    const int top = TextGlyphTop(gWideGlyphs.font, codePoint, *gWideGlyphs.scratch);
    SurfaceFill(*gWideGlyphs.scratch, {0, 0, gWideGlyphs.scratch->width, gWideGlyphs.scratch->height}, kPages[page].paper);
    FontDrawCharacter(gWideGlyphs.font, *gWideGlyphs.scratch, gWideGlyphs.left, top + 8, codePoint, kPages[page].ink);
    SurfaceBlit(*gWideGlyphs.cells, x, y, *gWideGlyphs.scratch, {0, 8, kCellWidth, 8 + kCellHeight}, BlitOptions{});
  }
  return cell;
}

}  // namespace

bool BuildGlyphAtlas() {
  if (gAtlas != nullptr) return true;
  PlatformFont* font = FontCreate("DejaVu Sans Mono", kTextFontSize, false, false);
  PlatformFont* uiFont = FontCreate("DejaVu Sans Mono", kUiFontSize, false, false);
  gAtlas = SurfaceCreate(kAtlasWidth, kAtlasHeight);
  Surface* cell = SurfaceCreate(kCellWidth, kCellHeight);
  Surface* scratch = SurfaceCreate(kCellWidth, kCellHeight + 16);
  if (font == nullptr || uiFont == nullptr || gAtlas == nullptr || cell == nullptr || scratch == nullptr) {
    SurfaceDestroy(cell);
    SurfaceDestroy(scratch);
    FreeGlyphAtlas();
    if (font) FontDestroy(font);
    if (uiFont) FontDestroy(uiFont);
    return false;
  }
  int width = 0, height = 0, uiWidth = 0;
  FontMeasure(font, "M", &width, &height);
  FontMeasure(uiFont, "M", &uiWidth, &height);
  const int left = std::max(0, (kGlyphWidth - width) / 2), uiLeft = std::max(0, (kUiAdvance - uiWidth) / 2);
  int textTop[256] = {};
  for (int c = 32; c < 256; ++c) textTop[c] = TextGlyphTop(font, static_cast<uint32_t>(c), *scratch);
  for (int page = 0; page < 8; ++page) {
    for (int c = 32; c < 256; ++c) {
      // Each glyph is drawn into a cell of its own, so no stroke reaches a neighbour.
      SurfaceFill(*cell, {0, 0, kCellWidth, kCellHeight}, kPages[page].paper);
      const char text[2] = {static_cast<char>(c), 0};
      const bool textPage = IsTextPage(page);
      FontDrawText(textPage ? font : uiFont, *cell, textPage ? left : uiLeft, textPage ? textTop[c] : 0, text,
                   TextColours{kPages[page].ink, 0, false});
      const SurfaceRect at = GlyphCell(page * 256 + c);
      SurfaceBlit(*gAtlas, at.left, at.top, *cell, {0, 0, kCellWidth, kCellHeight}, BlitOptions{});
    }
  }
  SurfaceDestroy(cell);
  SurfaceDestroy(scratch);
  FontDestroy(uiFont);
  gWideGlyphs.font = font;  // kept for the characters beyond the atlas
  gWideGlyphs.left = left;
  return true;
}

void FreeGlyphAtlas() {
  SurfaceDestroy(gAtlas);
  gAtlas = nullptr;
  FontDestroy(gWideGlyphs.font);
  SurfaceDestroy(gWideGlyphs.cells);
  SurfaceDestroy(gWideGlyphs.scratch);
  gWideGlyphs = WideGlyphs{};
}

const Surface* GlyphAtlas() { return gAtlas; }

int DrawIdeText(Surface& target, const std::string& text, int page, int x, int y) {
  // The menu pages have black paper that stands for "transparent" over the bar's face.
  BlitOptions keyed;
  keyed.colourKeyed = page == kPageMenuHover || page == kPageStatus2 || page == kPageMenu || page == kPageDisabled;
  for (unsigned char c : text) {
    if (c < 32) continue;
    const int glyph = page * 256 + c;
    SurfaceRect cell = GlyphCell(glyph);
    cell.right = cell.left + GlyphAdvance(glyph);
    if (gAtlas != nullptr) SurfaceBlit(target, x, y, *gAtlas, cell, keyed);
    x += GlyphAdvance(glyph);
  }
  return x;
}

int TextWidth(const std::string& text) {
  int width = 0;
  for (unsigned char c : text) width += GlyphAdvance(2 * 256 + c);
  return width;
}

bool IsCommentLine(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 33) ++i;
  // "remstart" and "remend" begin with "rem" too.
  return (i < text.size() && text[i] == '`') || LowerCase(text.substr(i, 3)) == "rem";
}

void RedrawEditor(const SourceEditor& editor, Surface& target, std::vector<std::string>* trace) {
  const SourceBuffer& b = editor.buffer();
  SurfaceFill(target, {0, kTextTop, 617, 459}, IdeColour(0));
  if (trace) trace->assign(kVisibleRows, std::string());
  for (int row = 0; row < kVisibleRows; ++row) {
    const int line = b.topLine + row;
    if (line >= static_cast<int>(b.lines.size())) break;
    const std::string& text = b.lines[line];
    const int y = kTextTop + row * kRowHeight;
    const int basePage = IsCommentLine(text) ? kPageComment : kPageText;
    int x = 2, lastPage = -1, length = 1;
    for (int col = editor.CharacterStartAtOrAfter(line, b.leftColumn); col < static_cast<int>(text.size()) && x < 617;
         col += length) {
      // One character: a byte, or in a UTF-8 source a whole sequence.
      const uint32_t c = CharacterAt(text, static_cast<size_t>(col), b.utf8, &length);
      const bool selected = Selected(b, line, col);
      if (c == '\t') {
        const int next = x / 24 * 24 + 24;
        SurfaceFill(target, {x, y, std::min(next, 617), y + kRowHeight}, IdeColour(selected ? 1 : 0));
        if (trace) (*trace)[row] += '\t';
        x = next;
        continue;
      }
      const int page = selected ? kPageSelected : basePage;
      if (trace && page != lastPage) (*trace)[row] += "{" + std::to_string(page) + "}";
      lastPage = page;
      if (trace) (*trace)[row] += text.substr(col, length);
      if (c < 32) {
        // A control byte has no glyph: it shows as a box in the text's colour, a character wide,
        // so every byte of the source is seen and the cursor's columns match what is drawn.
        const uint32_t paper = kPages[page].paper, ink = kPages[page].ink;
        const int right = std::min(x + kGlyphWidth, 617);
        SurfaceFill(target, {x, y, right, y + kRowHeight}, paper);
        SurfaceFill(target, {x + 1, y + 3, right - 1, y + kRowHeight - 2}, ink);
        if (right - x > 4) SurfaceFill(target, {x + 2, y + 4, right - 2, y + kRowHeight - 3}, paper);
        x += kGlyphWidth;
        continue;
      }
      const bool inAtlas = c < 256;
      SurfaceRect cell = inAtlas ? GlyphCell(page * 256 + static_cast<int>(c)) : WideGlyphCell(page, c);
      const Surface* from = inAtlas ? gAtlas : gWideGlyphs.cells;
      cell.bottom = cell.top + kRowHeight;  // the glyph lies whole in these rows
      cell.right = std::min(cell.left + kGlyphWidth, cell.left + 617 - x);
      if (from != nullptr && cell.right > cell.left) SurfaceBlit(target, x, y, *from, cell, BlitOptions{});
      x += kGlyphWidth;
    }
  }
}

std::string DrawStatusLine(Surface& target, std::string title, bool unsaved, bool secondKind) {
  SurfaceFill(target, {2, 463, 617, 479}, IdeColour(0));
  std::string shown = title;
  while (!shown.empty() && TextWidth(shown) > kStatusTextWidth) shown.erase(0, 1);
  DrawIdeText(target, shown, secondKind ? kPageStatus2 : kPageStatus, 2, 463);
  // The unsaved mark has a place of its own at the line's right end, apart from the message.
  if (unsaved) DrawIdeText(target, "*", kPageStatus, kUnsavedMarkX, 463);
  return shown;
}

ProgressGeometry ProgressPanelGeometry(int percent) {
  percent = std::clamp(percent, 0, 100);
  ProgressGeometry g{};
  g.panel = {117, 220, 117 + 406, 220 + 70};
  const int x = 117 + 13 + percent * 38 / 10;
  g.notDone = {x, 238, 510, 274};
  g.markerX = x - 21;
  g.markerY = 239;
  g.textCentreX = 310;
  g.textY = 249;
  return g;
}

void DrawCompileProgress(Surface& target, int percent) {
  const ProgressGeometry g = ProgressPanelGeometry(percent);
  const Surface* panel = PictureSlot(30);
  if (panel != nullptr) {
    DrawPicture(target, panel, g.panel.left, g.panel.top);
  } else {
    // Without the pictures: a bevelled face with a lit bar.
    SurfaceFill(target, g.panel, IdeColour(4));
    SurfaceFill(target, {g.panel.left, g.panel.top, g.panel.right, g.panel.top + 1}, IdeColour(3));
    SurfaceFill(target, {g.panel.left, g.panel.top, g.panel.left + 1, g.panel.bottom}, IdeColour(3));
    SurfaceFill(target, {g.panel.left, g.panel.bottom - 1, g.panel.right, g.panel.bottom}, IdeColour(5));
    SurfaceFill(target, {g.panel.right - 1, g.panel.top, g.panel.right, g.panel.bottom}, IdeColour(5));
    SurfaceFill(target, {130, 238, 510, 274}, IdeColour(6));
  }
  // The part not yet done is cleared again.
  if (g.notDone.left < g.notDone.right) SurfaceFill(target, g.notDone, IdeColour(0));
  if (const Surface* marker = PictureSlot(29)) DrawPicture(target, marker, g.markerX, g.markerY);
  else SurfaceFill(target, {g.markerX, g.markerY, g.markerX + 21, g.markerY + 34}, IdeColour(3));
  const std::string text = std::to_string(std::clamp(percent, 0, 100)) + " " + IdeText(IdeTable::kDesc, 9);
  DrawIdeText(target, text, kPageStatus2, g.textCentreX - TextWidth(text) / 2, g.textY);
}

void DrawProgressStatus(Surface& target, const std::string& text) {
  if (const Surface* marker = PictureSlot(29)) DrawPicture(target, marker, 489, 239);
  const ProgressGeometry g = ProgressPanelGeometry(100);
  std::string shown = text;
  while (!shown.empty() && TextWidth(shown) > 360) shown.erase(0, 1);
  DrawIdeText(target, shown, kPageStatus2, g.textCentreX - TextWidth(shown) / 2, g.textY);
}

namespace {
// The frame the progress panel is drawn on, from the first percentage to FreeProgressFrame.
Surface* gProgressFrame = nullptr;
}  // namespace

void PresentCompileProgress(const IdeHost& host, const Surface& screen, int percent) {
  if (PictureSlot(30) == nullptr) return;
  if (gProgressFrame == nullptr) gProgressFrame = SurfaceCreate(640, 480);
  if (gProgressFrame == nullptr) return;
  SurfaceBlit(*gProgressFrame, 0, 0, screen, {0, 0, screen.width, screen.height}, BlitOptions{});
  DrawCompileProgress(*gProgressFrame, percent);
  host.Present(*gProgressFrame);
}

void PresentProgressStatus(const IdeHost& host, const std::string& text) {
  if (PictureSlot(30) == nullptr || gProgressFrame == nullptr) return;
  // The panel's text line is cleared before the new text.
  const ProgressGeometry g = ProgressPanelGeometry(100);
  SurfaceFill(*gProgressFrame, {130, g.textY, 510, g.textY + kCellHeight}, IdeColour(6));
  DrawProgressStatus(*gProgressFrame, text);
  host.Present(*gProgressFrame);
}

void FreeProgressFrame() {
  SurfaceDestroy(gProgressFrame);
  gProgressFrame = nullptr;
}

void DrawEditorScreen(const SourceEditor& editor, Surface& target, const std::string& title) {
  IdeView view;
  for (int menu = 1; menu <= 6; ++menu) view.menus[menu - 1].title = IdeText(IdeTable::kMenu, menu);
  view.title = title;
  DrawEditorFrame(editor, view, target);
}
