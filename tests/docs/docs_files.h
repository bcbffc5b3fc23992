// The files the documentation tests read, from the source tree.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

#include "tests/whole_file.h"
#include "tools/command_docs/command_docs.h"

inline std::string SourceFile(const std::string& relative) { return ReadAll(std::string(QV_SOURCE_DIR) + "/" + relative); }

inline std::vector<command_docs::Keyword> SourceKeywords() {
  return command_docs::ParseKeywords(SourceFile("data/keywords.txt"));
}
