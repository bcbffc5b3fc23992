// The statement walker: a line taken apart as the translator takes it, and the FUNCTION
// result types read through it (a return word in a comment or in quoted text is none).
#include <gtest/gtest.h>

#include "compiler/compiler_local.h"

// Each statement the walk visits, as "word rest": the statement word (or "label", or "-" for
// a command, assignment or call) and the statement's text after it.
static std::vector<std::string> Walk(const std::string& line) {
  CompilerObject* compiler = CreateCompiler();
  LoadKeywordTable(*compiler);
  ResetCompiler(*compiler);
  std::vector<std::string> seen;
  EXPECT_TRUE(WalkStatements(*compiler, line, [&](WalkedStatement s) {
    const char* word = !s.label.empty() ? "label"
                       : s.kind == StatementKind::None ? "-"
                       : s.kind == StatementKind::Rem ? "rem"
                       : s.kind == StatementKind::If ? "if"
                       : s.kind == StatementKind::Print ? "print"
                       : s.kind == StatementKind::ExitFunction ? "exitfunction"
                       : s.kind == StatementKind::EndFunction ? "endfunction"
                                                              : "other";
    std::string rest(s.label.empty() ? s.cur.text.substr(s.cur.pos) : s.label);
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    seen.push_back(std::string(word) + " " + rest);
    return true;
  }));
  FreeCompilerBuffers(*compiler);
  DestroyCompiler(compiler);
  return seen;
}

TEST(StatementWalk, TakesALineApartAsTheTranslatorDoes) {
  struct Case {
    const char* line;
    std::vector<std::string> statements;
  };
  const Case kCases[] = {
      {"rem exitfunction 2.5", {"rem exitfunction 2.5"}},
      {"x = 1 ` exitfunction 2.5", {"- x = 1"}},
      {"print \"exitfunction 2.5\" : x = 2", {"print \"exitfunction 2.5\"", "- x = 2"}},
      {"x = 1 : exitfunction 2.5", {"- x = 1", "exitfunction 2.5"}},
      {"if x > 1 then exitfunction 2.5 else exitfunction x", {"if x > 1 then exitfunction 2.5 else exitfunction x",
                                                              "exitfunction 2.5", "exitfunction x"}},
      {"if x then print \"then\" : endfunction 1.5", {"if x then print \"then\" : endfunction 1.5",
                                                      "print \"then\"", "endfunction 1.5"}},
      {"exitfunctions = 2.5 : myexitfunction = 1", {"- exitfunctions = 2.5", "- myexitfunction = 1"}},
      {"back: exitfunction 1.5", {"label back", "exitfunction 1.5"}},
      {"sync on : endfunction \"a:b\" ` said", {"- sync on", "endfunction \"a:b\""}},
      {"   ", {}},
  };
  for (const Case& c : kCases) EXPECT_EQ(Walk(c.line), c.statements) << c.line;
}
