// Fitting a text to the room it is drawn in without losing what it is about: a path gives up
// the middle of its folder, never its file name or its leading "/"; a question wraps at its
// words, so its start and the name it asks about stay whole.
#include "ide/ide_local.h"

namespace {

constexpr const char* kLeftOut = "...";

// The words of text (split at spaces) laid into lines of at most width px; a word wider than
// a line alone has the line to itself.
std::vector<std::string> WrapWords(const std::vector<std::string>& words, int width) {
  std::vector<std::string> lines;
  for (const std::string& word : words) {
    if (!lines.empty() && TextWidth(lines.back() + " " + word) <= width) lines.back() += " " + word;
    else lines.push_back(word);
  }
  if (lines.empty()) lines.push_back("");
  return lines;
}

}  // namespace

std::string ShortenPathToFit(const std::string& path, int width) {
  if (TextWidth(path) <= width) return path;
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return path;
  const std::string folder = path.substr(0, slash), name = path.substr(slash);
  for (size_t keep = folder.size() - 1; keep > 0; --keep) {
    const size_t head = (keep + 1) / 2, tail = keep / 2;
    const std::string shortened = folder.substr(0, head) + kLeftOut + folder.substr(folder.size() - tail) + name;
    if (TextWidth(shortened) <= width) return shortened;
  }
  return kLeftOut + name;
}

std::vector<std::string> FitTextLines(const std::string& text, int width, int maxLines) {
  std::vector<std::string> words;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // Paths give up the middle of their folders, a little more each time, until the text fits.
  std::vector<std::string> lines;
  for (int room = width;; room -= 8) {
    std::vector<std::string> fitted = words;
    for (std::string& word : fitted)
      if (word.find('/') != std::string::npos) word = ShortenPathToFit(word, room);
    lines = WrapWords(fitted, width);
    if (lines.size() <= static_cast<size_t>(maxLines) || room <= 0) break;
  }
  // What still does not fit ends the last line, marked as left out; a line still too wide (a
  // word with no path to shorten) keeps its start.
  if (lines.size() > static_cast<size_t>(maxLines)) {
    lines.resize(maxLines);
    lines.back() += kLeftOut;
  }
  for (std::string& line : lines) {
    if (TextWidth(line) <= width) continue;
    while (!line.empty() && TextWidth(line + kLeftOut) > width) line.pop_back();
    line += kLeftOut;
  }
  return lines;
}
