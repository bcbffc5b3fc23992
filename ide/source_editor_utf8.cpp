// The editor's characters: a source that is valid UTF-8 is edited as UTF-8 (its multi-byte
// sequences one character each), any other byte by byte, each byte a Latin-1 character.
#include <algorithm>

#include "ide/ide_local.h"

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (1 to 4) and its code point; 0 when
// none starts there (a stray continuation byte, an overlong form, a surrogate, a cut sequence).
int WellFormedSequence(const std::string& text, size_t at, uint32_t* codePoint) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  int length;
  uint32_t value, least;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07, least = 0x10000;
  else return 0;
  if (text.size() - at < static_cast<size_t>(length)) return 0;
  for (int k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + k) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

}  // namespace

bool IsValidUtf8(const std::string& text) {
  uint32_t codePoint;
  for (size_t at = 0; at < text.size();) {
    const int length = WellFormedSequence(text, at, &codePoint);
    if (length == 0) return false;
    at += static_cast<size_t>(length);
  }
  return true;
}

uint32_t CharacterAt(const std::string& text, size_t at, bool utf8, int* length) {
  uint32_t codePoint = static_cast<unsigned char>(text[at]);
  const int n = utf8 ? WellFormedSequence(text, at, &codePoint) : 1;
  *length = n == 0 ? 1 : n;
  if (n == 0) codePoint = static_cast<unsigned char>(text[at]);  // a stray byte stands for itself
  return codePoint;
}

std::string EncodeUtf8(uint32_t codePoint) {
  std::string out;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return out;
}

std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += EncodeUtf8(c);
  return out;
}

int SourceEditor::NextColumn(int line, int column) const {
  const std::string& text = buffer().lines[line];
  if (column >= static_cast<int>(text.size())) return column;
  int length = 1;
  CharacterAt(text, static_cast<size_t>(column), buffer().utf8, &length);
  return column + length;
}

int SourceEditor::PreviousColumn(int line, int column) const {
  const std::string& text = buffer().lines[line];
  if (!buffer().utf8) return column > 0 ? column - 1 : 0;
  // The character before the column: the last one that starts before it, found from the
  // line's start so that stray bytes step as the drawing shows them.
  int at = 0, previous = 0;
  while (at < column && at < static_cast<int>(text.size())) previous = at, at = NextColumn(line, at);
  return previous;
}

int SourceEditor::CharacterStartAtOrAfter(int line, int column) const {
  const int size = static_cast<int>(buffer().lines[line].size());
  if (!buffer().utf8) return std::min(column, size);
  int at = 0;
  while (at < column && at < size) at = NextColumn(line, at);
  return at;
}
