// Whole-file reads for the tests: what a program or a save wrote, a log, a fixture, a source
// file. Empty when the file cannot be read, so a check on its contents fails and says so.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The file's bytes as text (in one read: some files are players of tens of megabytes).
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<uint8_t> ReadAllBytes(const std::filesystem::path& path) {
  const std::string text = ReadAll(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}
