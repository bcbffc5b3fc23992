// The steered-program runner of the input tests: compile, register, run with a poll hook.
#include "tests/commands/steered_program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/commands.h"
#include "compiler/compiler.h"
#include "graphics2d/graphics2d.h"
#include "runtime/builtins.h"
#include "tests/whole_file.h"

namespace {

// The test's poll callback, replaced on each RunSteeredProgram call before the hook is installed.
void (*gAtPoll)() = nullptr;
// The PollInput hook left by the graphics and command installs; it runs after the test's callback.
void (*gRealPoll)() = nullptr;

// Calls the test's callback first, so it can steer input before the real poll reads it.
void PollThroughHook() {
  gAtPoll();
  gRealPoll();
}

}  // namespace

int RunSteeredProgram(const char* source, void (*atPoll)(), std::string* keysFile) {
  EXPECT_TRUE(RegisterRuntimeCommands());
  EXPECT_TRUE(RegisterCoreBuiltins());
  EXPECT_TRUE(RegisterGraphics2DCommands());
  RegisterGraphics2DPools();
  EXPECT_TRUE(RegisterCommandFamilies());
  // Kept so every hook, PollInput included, is put back once the program has run.
  const RuntimeHooks saved = Hooks;
  InstallGraphics2DHooks(Hooks);
  InstallCommandHooks(Hooks);
  gAtPoll = atPoll;
  gRealPoll = Hooks.PollInput;
  Hooks.PollInput = PollThroughHook;

  // Named by process id, so parallel test processes each get their own folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qv-steered-program-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path before = std::filesystem::current_path();
  // The program runs with this folder as its working directory; keys.txt is read from it
  // afterwards.
  std::filesystem::current_path(folder);
  const std::string sourcePath = (folder / "steer.qva").string(), program = (folder / "steer.dat").string();
  std::ofstream(sourcePath, std::ios::binary) << source;
  CompileRequest request;
  request.sourceName = sourcePath;
  request.outputName = program;
  const CompileResultOfSource result = CompileSourceToFile(request);
  const bool compiled = result.written;
  EXPECT_TRUE(compiled) << result.message << " at line " << result.line << result.writeWhy;

  char name[] = "quorvanel";
  char* argv[] = {name, nullptr};
  // argv holds only the program name; a failed compile gives -1 without running anything.
  const int status = compiled ? RunCompiledProgramFile(program.c_str(), 1, argv) : -1;
  Hooks = saved;
  ClearCommandRegistry();
  if (keysFile != nullptr) *keysFile = ReadAll(folder / "keys.txt");
  // The old working directory comes back before the folder is removed.
  std::filesystem::current_path(before);
  std::filesystem::remove_all(folder);
  return status;
}
