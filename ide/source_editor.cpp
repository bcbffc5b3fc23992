// The source editor: lines of BASIC source with a cursor and selection, the source file
// format (an optional three-line header, CR LF lines), clipboard, find/replace and undo.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ide/ide_local.h"
#include "platform/file_replace.h"
#include "platform/folders.h"

namespace {

constexpr const char* kHeaderPrefix[3] = {"Rem * Title  : ", "Rem * Author : ", "Rem * Date   : "};
constexpr int kTrack = 382;
constexpr size_t kMaxSourceBytes = 64u << 20;

// The text of a line is bytes 14 and up and tab; any other byte ends the line.
bool IsLineText(unsigned char c) { return c >= 14 || c == 9; }

// Reads one header field at pos: the line must begin with the field's prefix (any case; the
// blank after ":" may be missing); the value runs to the end of the line.
bool ReadHeaderField(const std::string& bytes, size_t* pos, int field, std::string* value) {
  const std::string prefix = kHeaderPrefix[field];
  const size_t colon = prefix.size() - 1;  // the prefix without its last blank
  if (bytes.size() - *pos < colon || LowerCase(bytes.substr(*pos, colon)) != LowerCase(prefix.substr(0, colon))) return false;
  size_t p = *pos + colon;
  if (p < bytes.size() && bytes[p] == ' ') ++p;
  size_t e = p;
  while (e < bytes.size() && IsLineText(static_cast<unsigned char>(bytes[e]))) ++e;
  *value = bytes.substr(p, std::min<size_t>(e - p, 255));
  if (e < bytes.size() && bytes[e] == '\r') ++e;
  if (e < bytes.size() && bytes[e] == '\n') ++e;
  *pos = e;
  return true;
}

}  // namespace

bool IsReadOnlyFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

DiskStamp DiskStampOf(const std::string& path) {
  struct stat info;
  if (stat(PlatformMapFileName(path).c_str(), &info) != 0) return {};
  return {true, int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec, int64_t{info.st_size}};
}

bool ReadSourceHeader(const std::string& path, std::string* title, std::string* author, std::string* date) {
  // The header is in the first three lines, each at most 15 + 255 bytes and a line end.
  std::FILE* file = std::fopen(PlatformMapFileName(path).c_str(), "rb");
  if (file == nullptr) return false;
  std::string bytes(3 * 272, '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  size_t pos = 0;
  std::string* fields[3] = {title, author, date};
  for (int f = 0; f < 3; ++f) {
    fields[f]->clear();
    ReadHeaderField(bytes, &pos, f, fields[f]);
  }
  return true;
}

void SourceEditor::SelectBuffer(int n) {
  current_ = n == 2 ? 1 : 0;
  EndTypingRun();
  ClearSelection();
}

bool SourceEditor::LoadSource(const std::string& path, std::string* whyNot) {
  std::string bytes, why;
  if (!PlatformReadRegularFile(PlatformMapFileName(path), kMaxSourceBytes, &bytes, &why)) {
    if (whyNot) *whyNot = why.empty() ? "no such file" : why;
    return false;
  }
  SourceBuffer& b = buffer();
  SourceBuffer fresh;
  size_t pos = 0;
  std::string* fields[3] = {&fresh.title, &fresh.author, &fresh.date};
  for (int f = 0; f < 3; ++f) {
    const size_t start = pos;
    if (!ReadHeaderField(bytes, &pos, f, fields[f])) continue;
    fresh.headerLines[f] = bytes.substr(start, pos - start);
    fresh.headerTexts[f] = *fields[f];
  }
  fresh.lines.clear();
  // Line ends: the first one found decides how the file is written back.
  fresh.lineEnd = "\r\n";
  bool endSeen = false;
  std::string line;
  while (pos < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[pos]);
    if (IsLineText(c)) {
      line += static_cast<char>(c);
      ++pos;
      continue;
    }
    ++pos;
    if (c == '\n' && !endSeen) fresh.lineEnd = "\n";
    if (c == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
    endSeen = true;
    fresh.lines.push_back(std::move(line));
    line.clear();
  }
  fresh.finalLineEnd = line.empty() && !fresh.lines.empty();
  if (!line.empty() || fresh.lines.empty()) fresh.lines.push_back(std::move(line));
  // A file that reads as UTF-8 is kept as UTF-8; any other holds one character a byte.
  fresh.utf8 = IsValidUtf8(bytes);
  fresh.name = b.name;
  fresh.folder = b.folder;
  fresh.disk = DiskStampOf(path);
  b = std::move(fresh);
  EndTypingRun();
  return true;
}

std::string SourceEditor::SourceBytes() const { return SourceBytesOf(currentBuffer()); }

std::string SourceEditor::SourceBytesOf(int n) const {
  const SourceBuffer& b = bufferNumber(n);
  std::string out;
  const std::string* fields[3] = {&b.title, &b.author, &b.date};
  for (int f = 0; f < 3; ++f) {
    if (!b.headerLines[f].empty() && *fields[f] == b.headerTexts[f]) out += b.headerLines[f];
    else if (!fields[f]->empty()) out += kHeaderPrefix[f] + *fields[f] + b.lineEnd;
  }
  for (size_t i = 0; i < b.lines.size(); ++i) {
    out += b.lines[i];
    if (i + 1 < b.lines.size() || b.finalLineEnd) out += b.lineEnd;
  }
  return out;
}

bool SourceEditor::SaveSource(const std::string& path, std::string* whyNot) {
  if (IsReadOnlyFile(path)) {
    if (whyNot) *whyNot = "the file is read-only";
    return false;
  }
  const std::string bytes = SourceBytes();
  std::string why;
  if (!PlatformReplaceFile(path, bytes.data(), bytes.size(), false, &why)) {
    if (whyNot) *whyNot = why;
    return false;
  }
  buffer().unsaved = false;
  buffer().disk = DiskStampOf(path);
  return true;
}

std::string SourceEditor::SourcePath() const {
  const SourceBuffer& b = buffer();
  if (b.name.empty()) return std::string();
  return (b.folder == "/" ? "/" : b.folder + "/") + b.name;
}

bool SourceEditor::ChangedOnDisk() const {
  const std::string path = SourcePath();
  if (path.empty() || !buffer().disk.known) return false;
  const DiskStamp now = DiskStampOf(path);
  return now.known && !(now == buffer().disk);
}

void SourceEditor::ClearSource() {
  SourceBuffer& b = buffer();
  b.lines.assign(1, std::string());
  b.topLine = b.leftColumn = 0;
  b.cursor = {};
  b.title.clear();
  b.author.clear();
  b.date.clear();
  for (int f = 0; f < 3; ++f) {
    b.headerLines[f].clear();
    b.headerTexts[f].clear();
  }
  b.name.clear();
  b.folder.clear();
  b.disk = {};
  b.finalLineEnd = false;
  b.utf8 = true;
  b.unsaved = false;
  ClearSelection();
  EndTypingRun();
}

bool SourceEditor::SaveThenClear(const std::string& path, std::string* whyNot) {
  if (!SaveSource(path, whyNot)) return false;
  ClearSource();
  return true;
}

// ---- Selection ----------------------------------------------------------------------------

void SourceEditor::ClearSelection() {
  SourceBuffer& b = buffer();
  b.start = b.end = b.anchor = b.cursor;
  b.marking = false;
  b.searchSelection = false;
}

void SourceEditor::SelectRange(TextPos from, TextPos to) {
  SourceBuffer& b = buffer();
  auto clamp = [&](TextPos p) {
    p.line = std::clamp(p.line, 0, static_cast<int>(b.lines.size()) - 1);
    p.column = std::clamp(p.column, 0, static_cast<int>(b.lines[p.line].size()));
    return p;
  };
  from = clamp(from);
  to = clamp(to);
  auto before = [](TextPos a, TextPos c) { return a.line < c.line || (a.line == c.line && a.column < c.column); };
  b.anchor = from;
  b.start = before(to, from) ? to : from;
  b.end = before(to, from) ? from : to;
  b.cursor = to;
  b.marking = true;
  b.searchSelection = false;
}

void SourceEditor::ExtendSelection() {
  SourceBuffer& b = buffer();
  if (!b.marking) {
    b.anchor = b.cursor;
    b.marking = true;
  }
}

std::string SourceEditor::SelectedText() const {
  const SourceBuffer& b = buffer();
  if (!HasSelection()) return std::string();
  if (b.start.line == b.end.line) return b.lines[b.start.line].substr(b.start.column, b.end.column - b.start.column);
  std::string out = b.lines[b.start.line].substr(b.start.column);
  for (int i = b.start.line + 1; i < b.end.line; ++i) out += "\n" + b.lines[i];
  out += "\n" + b.lines[b.end.line].substr(0, b.end.column);
  return out;
}

void SourceEditor::DeleteSelection() {
  if (!HasSelection()) return;
  SourceBuffer& b = buffer();
  MarkChanged();
  const std::string rest = b.lines[b.end.line].substr(b.end.column);
  b.lines[b.start.line].resize(b.start.column);
  b.lines[b.start.line] += rest;
  b.lines.erase(b.lines.begin() + b.start.line + 1, b.lines.begin() + b.end.line + 1);
  b.cursor = b.start;
  if (b.cursor.line < b.topLine) b.topLine = std::max(0, b.cursor.line - 10);
  ClearSelection();
}

// ---- Typing and keys ----------------------------------------------------------------------

void SourceEditor::TakeSnapshot() {
  SourceBuffer& b = buffer();
  b.snapshot = b.lines;
  b.snapshotFinalLineEnd = b.finalLineEnd;
  b.snapshotCursor = b.cursor;
  b.hasSnapshot = true;
  b.undone = false;
  typingRun_ = false;
}

void SourceEditor::BeginEdit(bool typing) {
  if (typing && typingRun_) return;
  TakeSnapshot();
  typingRun_ = typing;
}

// The text and the snapshot change places: the text before the last edit comes back, and the
// one it replaces is kept, so that undoing again (or a redo) gives it back.
void SourceEditor::Undo() {
  SourceBuffer& b = buffer();
  EndTypingRun();
  if (!b.hasSnapshot) return;
  std::swap(b.lines, b.snapshot);
  std::swap(b.finalLineEnd, b.snapshotFinalLineEnd);
  std::swap(b.cursor, b.snapshotCursor);
  b.undone = !b.undone;
  b.cursor.line = std::min(b.cursor.line, static_cast<int>(b.lines.size()) - 1);
  b.cursor.column = std::min(b.cursor.column, static_cast<int>(b.lines[b.cursor.line].size()));
  MarkChanged();
  ClearSelection();
  KeepCursorVisible();
}

void SourceEditor::Redo() {
  if (buffer().hasSnapshot && buffer().undone) Undo();
}

void SourceEditor::InsertText(const std::string& text) {
  SourceBuffer& b = buffer();
  std::string& first = b.lines[b.cursor.line];
  const std::string rest = first.substr(b.cursor.column);
  first.resize(b.cursor.column);
  size_t from = 0;
  while (true) {
    const size_t nl = text.find('\n', from);
    b.lines[b.cursor.line] += text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    if (nl == std::string::npos) break;
    b.lines.insert(b.lines.begin() + b.cursor.line + 1, std::string());
    ++b.cursor.line;
    from = nl + 1;
  }
  b.cursor.column = static_cast<int>(b.lines[b.cursor.line].size());
  b.lines[b.cursor.line] += rest;
  MarkChanged();
}

void SourceEditor::TypeChar(unsigned char ch, bool shift) {
  SourceBuffer& b = buffer();
  if (ch == 9 && HasSelection()) {
    // Block indent or unindent; a selection ending at column 0 leaves its last line alone.
    BeginEdit(false);
    int last = b.end.line;
    if (last > b.start.line && b.end.column == 0) --last;
    for (int i = b.start.line; i <= last; ++i) {
      std::string& line = b.lines[i];
      if (!shift) line.insert(line.begin(), '\t');
      else if (!line.empty() && line[0] == '\t') line.erase(line.begin());
    }
    auto fix = [&](TextPos& p) { p.column = std::min(p.column, static_cast<int>(b.lines[p.line].size())); };
    fix(b.start), fix(b.end), fix(b.cursor), fix(b.anchor);
    MarkChanged();
    return;
  }
  if (ch != 9 && ch != 8 && ch != 13 && ch < 32) return;
  if (ch == 8 && !HasSelection() && b.cursor.line == 0 && b.cursor.column == 0) return;  // nothing to take
  // Typing over a selection starts a run of its own: undo gives the selection back. A run holds
  // one line at most: Enter, and a backspace that joins two lines, each begin a new one.
  if (HasSelection() || ch == 13 || (ch == 8 && b.cursor.column == 0)) EndTypingRun();
  BeginEdit(true);
  if (HasSelection()) {
    DeleteSelection();
    if (ch == 8) return;
  }
  b.marking = false;
  std::string& line = b.lines[b.cursor.line];
  if (ch == 8) {
    if (b.cursor.column > 0) {
      const int previous = PreviousColumn(b.cursor.line, b.cursor.column);
      line.erase(previous, b.cursor.column - previous);
      b.cursor.column = previous;
    } else if (b.cursor.line > 0) {
      const std::string moved = line;
      b.lines.erase(b.lines.begin() + b.cursor.line);
      --b.cursor.line;
      b.cursor.column = static_cast<int>(b.lines[b.cursor.line].size());
      b.lines[b.cursor.line] += moved;
    } else {
      return;
    }
    MarkChanged();
  } else if (ch == 13) {
    InsertText("\n");
    b.cursor.column = 0;
  } else {
    InsertText(ch >= 0x80 && b.utf8 ? EncodeUtf8(ch) : std::string(1, static_cast<char>(ch)));
  }
  ClearSelection();
  KeepCursorVisible();
}

void SourceEditor::TypeCodePoint(uint32_t codePoint) {
  if (codePoint < 256) return TypeChar(static_cast<unsigned char>(codePoint));
  if (!buffer().utf8) return TypeChar('?');  // a source of bytes has no such character
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return;
  if (HasSelection()) EndTypingRun();
  BeginEdit(true);
  DeleteSelection();
  InsertText(EncodeUtf8(codePoint));
  ClearSelection();
  KeepCursorVisible();
}

void SourceEditor::MoveCursor(EditKey key) {
  SourceBuffer& b = buffer();
  const int count = static_cast<int>(b.lines.size());
  auto length = [&](int line) { return static_cast<int>(b.lines[line].size()); };
  TextPos& c = b.cursor;
  switch (key) {
    case EditKey::kLeft:
      if (c.column > 0) c.column = PreviousColumn(c.line, c.column);
      else if (c.line > 0) c = {c.line - 1, length(c.line - 1)};
      break;
    case EditKey::kRight:
      if (c.column < length(c.line)) c.column = NextColumn(c.line, c.column);
      else if (c.line + 1 < count) c = {c.line + 1, 0};
      break;
    case EditKey::kUp:
    case EditKey::kDown: {
      const int target = c.line + (key == EditKey::kUp ? -1 : 1);
      if (target < 0 || target >= count) break;
      const int x = XFromColumn(c.line, c.column);
      c.line = target;
      c.column = ColumnFromX(target, x);
      break;
    }
    case EditKey::kHome: c.column = 0; break;
    case EditKey::kEnd: c.column = length(c.line); break;
    case EditKey::kTop: b.topLine = 0, c = {0, 0}; break;
    case EditKey::kBottom:
      // The end of the text: after the final line end when the text has one.
      if (b.finalLineEnd) OpenLineAfterFinalLineEnd();
      c = {static_cast<int>(b.lines.size()) - 1, length(static_cast<int>(b.lines.size()) - 1)};
      b.topLine = std::max(0, static_cast<int>(b.lines.size()) - kVisibleRows);
      break;
    case EditKey::kPageUp:
      b.topLine -= 31, c.line -= 31;
      if (b.topLine < 0) b.topLine = 0, c.line = 0;
      c.line = std::max(c.line, 0), c.column = 0;
      break;
    case EditKey::kPageDown:
      b.topLine += 31, c.line += 31;
      if (b.topLine + kVisibleRows >= count) b.topLine = std::max(0, count - kVisibleRows), c.line = count - 1;
      c.line = std::min(c.line, count - 1), c.column = 0;
      break;
    case EditKey::kDelete: break;
  }
}

void SourceEditor::OpenLineAfterFinalLineEnd() {
  // The same bytes are saved either way; what is typed there now goes on a line of its own.
  SourceBuffer& b = buffer();
  b.lines.emplace_back();
  b.finalLineEnd = false;
  // A selection made before keeps its place: no line before the new one moved.
}

void SourceEditor::PressKey(EditKey key, bool shift) {
  SourceBuffer& b = buffer();
  if (key == EditKey::kDelete) {
    if (HasSelection()) {
      BeginEdit(false);
      DeleteSelection();
    } else if (b.cursor.column >= static_cast<int>(b.lines[b.cursor.line].size())) {
      if (b.cursor.line + 1 >= static_cast<int>(b.lines.size())) return;
      EndTypingRun();  // joining two lines begins a run of its own, as a backspace's join does
      BeginEdit(true);  // deleting character by character belongs to the run of typing
      b.lines[b.cursor.line] += b.lines[b.cursor.line + 1];
      b.lines.erase(b.lines.begin() + b.cursor.line + 1);
      MarkChanged();
    } else {
      BeginEdit(true);
      b.lines[b.cursor.line].erase(b.cursor.column, NextColumn(b.cursor.line, b.cursor.column) - b.cursor.column);
      MarkChanged();
    }
    ClearSelection();
    return;
  }
  EndTypingRun();  // the cursor moves: what is typed next is an edit of its own
  const bool selecting = shift && key != EditKey::kPageUp && key != EditKey::kPageDown;
  if (selecting) ExtendSelection();
  MoveCursor(key);
  if (selecting) SelectRange(b.anchor, b.cursor);
  else ClearSelection();
  KeepCursorVisible();
}

// ---- Clipboard ----------------------------------------------------------------------------

void SourceEditor::Copy() {
  if (!HasSelection()) return;
  // The desktop gets CR LF line ends; control bytes other than tab are left out.
  std::string text;
  for (char c : SelectedText()) {
    if (c == '\n') text += "\r\n";
    else if (static_cast<unsigned char>(c) >= 32 || c == '\t') text += c;
  }
  host_.SetClipboard(text);
}

void SourceEditor::Cut() {
  if (!HasSelection()) return;
  BeginEdit(false);
  Copy();
  DeleteSelection();
}

void SourceEditor::Paste() {
  std::string text;
  if (!host_.GetClipboard(&text) || text.empty()) return;
  BeginEdit(false);
  DeleteSelection();
  // CR LF, a lone CR or a lone LF each end a line; other control bytes but tab are dropped.
  std::string clean;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      clean += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      clean += '\n';
    } else if (IsLineText(c)) {
      clean += static_cast<char>(c);
    }
  }
  InsertText(clean);
  ClearSelection();
  SourceBuffer& b = buffer();
  if (b.cursor.line >= b.topLine + kVisibleRows) b.topLine = std::max(0, b.cursor.line - kVisibleRows + 1);
  KeepCursorVisible();
}

// ---- Find and replace ---------------------------------------------------------------------

int SourceEditor::Find(const std::string& needleText) {
  SourceBuffer& b = buffer();
  b.findText = LowerCase(b.utf8 ? Latin1ToUtf8(needleText) : needleText);
  return FindStored();
}

int SourceEditor::FindNext() { return FindStored(); }

int SourceEditor::FindStored() {
  SourceBuffer& b = buffer();
  const std::string& needle = b.findText;
  if (needle.empty()) return -1;  // an empty needle would match everywhere, forever
  EndTypingRun();
  const int count = static_cast<int>(b.lines.size());
  int line = b.cursor.line;
  size_t from = static_cast<size_t>(b.cursor.column);
  // Every line once, starting at the cursor, wrapping to line 0 once, then the cursor's line
  // up to the cursor.
  for (int step = 0; step <= count; ++step) {
    const std::string text = LowerCase(b.lines[line]);
    const size_t hit = from <= text.size() ? text.find(needle, from) : std::string::npos;
    const bool beforeStart = step == count;  // back on the first line: only left of the cursor
    if (hit != std::string::npos && (!beforeStart || hit + needle.size() <= static_cast<size_t>(b.cursor.column))) {
      const int col = static_cast<int>(hit);
      b.start = b.anchor = {line, col};
      b.end = b.cursor = {line, col + static_cast<int>(needle.size())};
      b.marking = false;
      b.searchSelection = true;
      if (line < b.topLine || line >= b.topLine + kVisibleRows) b.topLine = std::max(0, line - 15);
      b.leftColumn = 0;
      KeepCursorVisible();
      return line;
    }
    line = (line + 1) % count;
    from = 0;
  }
  return -1;
}

int SourceEditor::Replace(const std::string& needleText, const std::string& replacementText) {
  SourceBuffer& b = buffer();
  b.findText = LowerCase(b.utf8 ? Latin1ToUtf8(needleText) : needleText);
  b.replaceText = b.utf8 ? Latin1ToUtf8(replacementText) : replacementText;
  const std::string& needle = b.findText;
  const std::string& replacement = b.replaceText;
  if (needle.empty()) return -1;
  // Inside a region the user selected, else the whole text (a found match's selection only
  // marks where the search stopped). Each match once: the search goes on after a replacement.
  TextPos from{0, 0}, to{static_cast<int>(b.lines.size()) - 1, static_cast<int>(b.lines.back().size())};
  if (HasSelection() && !b.searchSelection) from = b.start, to = b.end;
  bool snapshotTaken = false;
  int replaced = 0;
  for (int line = from.line; line <= to.line; ++line) {
    size_t col = line == from.line ? from.column : 0;
    size_t limit = line == to.line ? static_cast<size_t>(to.column) : b.lines[line].size();
    while (true) {
      const std::string text = LowerCase(b.lines[line]);
      const size_t hit = text.find(needle, col);
      if (hit == std::string::npos || hit + needle.size() > limit) break;
      if (!snapshotTaken) BeginEdit(false), snapshotTaken = true;
      b.lines[line].replace(hit, needle.size(), replacement);
      col = hit + replacement.size();
      limit = limit + replacement.size() - needle.size();
      ++replaced;
    }
  }
  if (replaced == 0) return -1;
  MarkChanged();
  b.cursor.column = std::min(b.cursor.column, static_cast<int>(b.lines[b.cursor.line].size()));
  b.cursor.column = CharacterStartAtOrAfter(b.cursor.line, b.cursor.column);
  ClearSelection();
  KeepCursorVisible();
  return replaced;
}

void SourceEditor::GoToSourceLine(int n) {
  SourceBuffer& b = buffer();
  if (n < 1) return;
  EndTypingRun();
  const int line = std::min(n - 1, static_cast<int>(b.lines.size()) - 1);
  b.start = b.anchor = {line, 0};
  b.end = b.cursor = {line, static_cast<int>(b.lines[line].size())};
  b.marking = false;
  b.searchSelection = true;
  if (line < b.topLine || line >= b.topLine + kVisibleRows) b.topLine = std::max(0, line - 15);
  KeepCursorVisible();
}

// ---- View ---------------------------------------------------------------------------------

int SourceEditor::XFromColumn(int line, int column) const {
  const SourceBuffer& b = buffer();
  const std::string& text = b.lines[line];
  int x = 2;
  for (int i = CharacterStartAtOrAfter(line, b.leftColumn); i < column && i < static_cast<int>(text.size());
       i = NextColumn(line, i))
    x = text[i] == '\t' ? x / 24 * 24 + 24 : x + kGlyphWidth;
  return x;
}

// The column boundary nearest to x: a click on a character's left half puts the cursor
// before it, on its right half after it (a tab counts as one wide character).
int SourceEditor::ColumnFromX(int line, int targetX) const {
  const SourceBuffer& b = buffer();
  const std::string& text = b.lines[line];
  int x = 2, col = CharacterStartAtOrAfter(line, b.leftColumn);
  while (col < static_cast<int>(text.size())) {
    const int next = text[col] == '\t' ? x / 24 * 24 + 24 : x + kGlyphWidth;
    if (targetX < x + (next - x + 1) / 2) break;
    x = next;
    col = NextColumn(line, col);
  }
  return col;
}

void SourceEditor::KeepCursorVisible() {
  SourceBuffer& b = buffer();
  while (XFromColumn(b.cursor.line, b.cursor.column) >= 618) {
    const int d = std::abs(b.leftColumn - b.cursor.column) / 2;
    b.leftColumn = std::min(b.leftColumn + (d >= 32 ? d : 31), 20000000);
  }
  while (b.leftColumn > 0 && b.cursor.column <= b.leftColumn) {
    const int d = std::abs(b.leftColumn - b.cursor.column) / 2;
    b.leftColumn = std::max(0, b.leftColumn - (d >= 32 ? d : 31));
  }
  if (b.cursor.line < b.topLine) b.topLine = b.cursor.line;
  if (b.cursor.line > b.topLine + kVisibleRows - 1) b.topLine = b.cursor.line - kVisibleRows + 1;
}

void SourceEditor::ClickAt(int x, int y) {
  SourceBuffer& b = buffer();
  if (x < 0 || x > 617 || y < 44 || y > 458) return;
  const int line = std::min(b.topLine + (y - kTextTop) / kRowHeight, static_cast<int>(b.lines.size()) - 1);
  b.cursor = {line, ColumnFromX(line, x)};
  ClearSelection();
  b.marking = true;
  mouseMarking_ = true;
  EndTypingRun();
}

void SourceEditor::ScrollTo(int top) {
  SourceBuffer& b = buffer();
  b.topLine = std::clamp(top, 0, std::max(0, static_cast<int>(b.lines.size()) - kVisibleRows));
}

void SourceEditor::DragTo(int x, int y, bool scroll) {
  SourceBuffer& b = buffer();
  if (!b.marking || !mouseMarking_) return;
  const int count = static_cast<int>(b.lines.size());
  int line;
  if (y < kTextTop) line = std::max(0, b.topLine - (scroll ? 1 : 0));
  else if (y > 458) line = std::min(count - 1, b.topLine + kVisibleRows - (scroll ? 0 : 1));
  else line = std::min(b.topLine + (y - kTextTop) / kRowHeight, count - 1);
  SelectRange(b.anchor, {line, ColumnFromX(line, std::max(x, 0))});
  KeepCursorVisible();
}

int ThumbLengthFor(int count, int visible) {
  return count > visible && visible > 0 ? static_cast<int>(int64_t{kTrack} * visible / count) : kTrack;
}

int ThumbPositionFor(int count, int visible, int top) {
  if (count <= visible) return 0;  // nothing to scroll; no division by zero
  // In 64 bits: a source of millions of lines would overflow the product.
  return static_cast<int>(int64_t{kTrack - ThumbLengthFor(count, visible)} * std::clamp(top, 0, count - visible) /
                          (count - visible));
}

int TopFromThumb(int count, int visible, int thumbPosition) {
  const int length = ThumbLengthFor(count, visible);
  if (count <= visible || length >= kTrack) return 0;
  return static_cast<int>(int64_t{count - visible} * std::clamp(thumbPosition, 0, kTrack - length) / (kTrack - length));
}

int SourceEditor::ThumbLength() const { return ThumbLengthFor(static_cast<int>(buffer().lines.size()), kVisibleRows); }

int SourceEditor::ThumbPosition() const {
  return ThumbPositionFor(static_cast<int>(buffer().lines.size()), kVisibleRows, buffer().topLine);
}
