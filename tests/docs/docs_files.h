// The files the documentation tests read, from the source tree.
#pragma once
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/whole_file.h"
#include "tools/command_docs/command_docs.h"

inline std::string SourceFile(const std::string& relative) { return ReadAll(std::string(QV_SOURCE_DIR) + "/" + relative); }

inline std::vector<command_docs::Keyword> SourceKeywords() {
  return command_docs::ParseKeywords(SourceFile("data/keywords.txt"));
}

// A documentation example: a ```basic block, with the ```output block right after it when
// it has one (such an example is run and checked).
struct DocExample {
  int line = 0;        // of the opening fence, for messages
  std::string family;  // the "## " heading above it
  std::string code;
  bool hasOutput = false;
  std::string output;
  int status = 0;
};

// The fenced blocks of the guide: each ```basic block with the ```output block right after it.
inline std::vector<DocExample> GuideExamples(const std::string& guide) {
  std::vector<DocExample> examples;
  std::istringstream in(guide);
  std::string line, fence, block, family;
  int number = 0, blockLine = 0;
  bool inside = false;
  while (std::getline(in, line)) {
    ++number;
    if (!inside && line.rfind("## ", 0) == 0) family = line.substr(3);
    if (!inside && line.rfind("```", 0) == 0) {
      inside = true;
      fence = line.substr(3);
      block.clear();
      blockLine = number;
      continue;
    }
    if (inside && line == "```") {
      inside = false;
      if (fence == "basic") {
        DocExample example;
        example.line = blockLine;
        example.code = block;
        example.family = family;
        examples.push_back(example);
      } else if (fence.rfind("output", 0) == 0 && !examples.empty() && !examples.back().hasOutput) {
        examples.back().hasOutput = true;
        examples.back().output = block;
        const size_t status = fence.find("status=");
        if (status != std::string::npos) examples.back().status = std::atoi(fence.c_str() + status + 7);
      }
      continue;
    }
    if (inside) block += line + "\n";
  }
  return examples;
}
