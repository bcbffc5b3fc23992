// The environment's link to the compiler, the runtime and the package writer: the editor's
// text compiled from memory, run in the environment's window, and built into a game.
#include "compiler/compiler.h"
#include "ide/ide.h"
#include "platform/folders.h"
#include "runtime/runtime.h"

namespace {

// Runs fn with folder as the working folder ("" keeps the current one), then goes back.
template <class Fn>
auto InFolder(const std::string& folder, Fn fn) {
  const std::string before = PlatformCurrentFolder();
  if (!folder.empty()) PlatformChangeFolder(folder);
  auto result = fn();
  PlatformChangeFolder(before);
  return result;
}

bool CompileText(const std::string& text, const std::string& folder, const std::string& output, std::string* message,
                 int* line) {
  const std::string_view source = text;
  CompileRequest request;
  request.text = &source;
  // The output is named from the folder the environment is in, not the program's.
  request.outputName = output.empty() || output[0] == '/' ? output : PlatformCurrentFolder() + "/" + output;
  request.progress = [](int percent) { Hooks.ShowCompileProgress(percent); };
  const CompileResultOfSource compiled = InFolder(folder, [&] { return CompileSourceToFile(request); });
  message->clear();
  *line = 0;
  if (!compiled.compiled) {
    *message = compiled.message;
    *line = compiled.line;
  } else if (!compiled.written) {
    *message = "cannot write " + output + ": " + compiled.writeWhy;
  } else if (!compiled.warnings.empty()) {
    const CompileWarning& warning = compiled.warnings.front();
    *message = "Warning: " + warning.file + ":" + std::to_string(warning.line) + ": " + warning.text;
    *line = warning.mainLine;
  }
  return compiled.written;
}

int RunInWindow(const std::string& compiled, const std::string& folder, std::string* message, int* line) {
  LoadLanguageErrorTexts();
  return InFolder(folder, [&] { return RunCompiledProgramInWindow(compiled.c_str(), message, line); });
}

bool BuildGame(const std::string& output, const std::string& player, const std::string& compiled,
               const std::string& media, const std::string& sourceFolder, std::string* whyNot) {
  return WriteStandaloneGame(output.c_str(), player.c_str(), compiled.c_str(), media.empty() ? nullptr : media.c_str(),
                             whyNot, sourceFolder.c_str());
}

}  // namespace

const IdeRunner& IdeProgramRunner() {
  static const IdeRunner runner = {CompileText, RunInWindow, BuildGame};
  return runner;
}
