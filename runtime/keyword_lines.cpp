// The one reader of the keyword table's text (data/keywords.txt): the loader's operand check,
// the compiler's keyword table and the command reference all take its entries from here.
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime_local.h"

namespace {

// Spaces, tabs and the other control characters: a hand edit's stray tab or form feed
// reads as a space.
bool IsBlank(char ch) { return static_cast<unsigned char>(ch) <= ' '; }

char LowerCase(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string NormalKeywordName(std::string_view text) {
  std::string name;
  for (char ch : Trimmed(text)) {
    if (!IsBlank(ch)) name += LowerCase(ch);
    else if (name.back() != ' ') name += ' ';
  }
  return name;
}

namespace {

std::string WithoutBlanks(std::string_view text) {
  std::string kept;
  for (char ch : text)
    if (!IsBlank(ch)) kept += ch;
  return kept;
}

// Why an entry line cannot be read, or null when it can (then *entry holds it).
const char* ReadEntry(std::string_view line, KeywordLine* entry) {
  const size_t first = line.find('%');
  if (first == std::string_view::npos) return "no number field";
  const size_t second = line.find('%', first + 1);
  if (second != std::string_view::npos && line.find('%', second + 1) != std::string_view::npos)
    return "more than three fields";
  entry->name = NormalKeywordName(line.substr(0, first));
  if (!entry->name.empty() && entry->name.back() == '[') {
    entry->function = true;
    entry->name.pop_back();
    if (!entry->name.empty() && entry->name.back() == ' ') entry->name.pop_back();
  }
  if (entry->name.empty()) return "no name";
  const std::string digits =
      WithoutBlanks(line.substr(first + 1, second == std::string_view::npos ? second : second - first - 1));
  if (digits.empty()) return "no number";
  entry->number = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return "a number field that is no number";
    entry->number = entry->number * 10 + (ch - '0');
    if (entry->number >= kCommandTableSize) return "a number over 9999";
  }
  if (second != std::string_view::npos) entry->signature = WithoutBlanks(line.substr(second + 1));
  if (entry->function) {
    // A function's letters are all types; a command's capitals are places it stores into.
    for (char& ch : entry->signature) ch = LowerCase(ch);
    const char result = entry->signature.empty() ? 0 : entry->signature[0];
    if (result != 'l' && result != 'f' && result != 's') return "a function without a result type l, f or s";
  }
  return nullptr;
}

}  // namespace

std::vector<KeywordLine> ReadKeywordLines(std::string_view text, std::vector<std::string>* problems) {
  std::vector<KeywordLine> entries;
  std::string family = "other";
  int lineNumber = 0;
  size_t at = 0;
  while (at < text.size()) {
    // Lines end at LF, CR LF or a lone CR.
    size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') end++;
    const std::string_view line = Trimmed(text.substr(at, end - at));
    at = end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
    lineNumber++;
    if (line.empty()) continue;
    if (line[0] == ';') {
      if (line.substr(0, 5) == "; ---") family = std::string(Trimmed(line.substr(5)));
      continue;
    }
    KeywordLine entry;
    if (const char* problem = ReadEntry(line, &entry)) {
      if (problems != nullptr)
        problems->push_back("keywords line " + std::to_string(lineNumber) + ": " + problem + ": " + std::string(line));
      continue;
    }
    entry.family = family;
    entries.push_back(std::move(entry));
  }
  return entries;
}

const std::vector<KeywordLine>& EmbeddedKeywordLines() {
  static const std::vector<KeywordLine>* const lines = new std::vector<KeywordLine>(ReadKeywordLines(EmbeddedKeywordText()));
  return *lines;
}
