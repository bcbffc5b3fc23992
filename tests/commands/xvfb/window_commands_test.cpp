// The window commands on the real SDL window under Xvfb: title, place, size, showing and the
// frame as the X server reports them back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <cstdio>
#include <unistd.h>

#include "commands/commands.h"
#include "platform/window.h"
#include "runtime/command_numbers.h"
#include "tests/asm/command_call.h"
#include "tests/xvfb_harness.h"

namespace {

class XvfbWindowCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(800, 600)) << "Xvfb did not start";
    setenv("DISPLAY", gDisplay.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(PlatformCreateMainWindow("window commands", 640, 480));
    ASSERT_FALSE(PlatformIsHeadless());
    ClearCommandRegistry();
    ASSERT_TRUE(RegisterSystemCommands());
  }
  void TearDown() override {
    ClearCommandRegistry();
    PlatformDestroyMainWindow();
  }
  // Lets the X server answer: the window's own events are taken until the place settles.
  void Settle() {
    for (int i = 0; i < 10; ++i) {
      PlatformMessage message;
      while (PlatformPeekMessage(&message)) {
      }
      usleep(20000);
    }
  }
  void ExpectPlace(int x, int y, int width, int height) {
    int ax = 0, ay = 0, aw = 0, ah = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {  // 20 s at most, for a loaded machine
      Settle();
      PlatformGetWindowPlace(&ax, &ay, &aw, &ah);
      if (ax == x && ay == y && aw == width && ah == height) break;
    }
    EXPECT_EQ(ax, x);
    EXPECT_EQ(ay, y);
    EXPECT_EQ(aw, width);
    EXPECT_EQ(ah, height);
  }
  // Waits until the X server has shown or hidden the window: 20 s at most.
  void ExpectShown(bool shown) {
    for (int attempt = 0; attempt < 100 && PlatformWindowShown() != shown; ++attempt) Settle();
    EXPECT_EQ(PlatformWindowShown(), shown);
  }
  XServer server_;
  qvasm::CommandCaller calls;
};

// openbox (Debian's light window manager) on the test's server: its pid once it manages the
// screen (it runs its start-up command then: that file says it is ready), else -1.
pid_t StartWindowManager() {
  const std::string ready = "/tmp/qv-openbox-ready-" + std::to_string(getpid());
  std::remove(ready.c_str());
  pid_t manager = -1;
  const std::string display = "DISPLAY=" + gDisplay, startup = "touch " + ready;
  const char* argv[] = {"openbox", "--startup", startup.c_str(), nullptr};
  char* envp[] = {const_cast<char*>(display.c_str()), nullptr};
  if (posix_spawnp(&manager, "openbox", nullptr, nullptr, const_cast<char**>(argv), envp) != 0) return -1;
  for (int waited = 0; waited < 200 && access(ready.c_str(), F_OK) != 0; ++waited) usleep(100000);
  EXPECT_EQ(access(ready.c_str(), F_OK), 0) << "openbox did not start";
  std::remove(ready.c_str());
  return manager;
}

void StopWindowManager(pid_t manager) {
  kill(manager, SIGTERM);
  waitpid(manager, nullptr, 0);
}

// The X server's own account of the named window: "x y width height", empty when not found.
std::string XWindowGeometry(const std::string& title) {
  const std::string command = "xwininfo -display " + gDisplay + " -name '" + title + "' 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return "";
  int x = -1, y = -1, width = -1, height = -1;
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    std::sscanf(line, " Absolute upper-left X: %d", &x);
    std::sscanf(line, " Absolute upper-left Y: %d", &y);
    std::sscanf(line, " Width: %d", &width);
    std::sscanf(line, " Height: %d", &height);
  }
  pclose(out);
  return width < 0 ? "" : std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " + std::to_string(height);
}

TEST_F(XvfbWindowCommandsTest, TitlePlaceSizeShowingAndFrame) {
  calls.Run(kWindowTitle, {"Caf\xc3\xa9 game"});
  EXPECT_STREQ(PlatformWindowTitle(), "Caf\xc3\xa9 game");
  calls.Run(kWindowPosition, {30, 40});
  calls.Run(kWindowSize, {320, 200});
  ExpectPlace(30, 40, 320, 200);
  calls.Run(kWindowHide, {});
  ExpectShown(false);
  calls.Run(kWindowShow, {});
  ExpectShown(true);
  calls.Run(kWindowLayout, {0, 0, 0});
  EXPECT_FALSE(PlatformWindowBordered());
  calls.Run(kWindowLayout, {0, 1, 0});  // a caption brings the frame back
  EXPECT_TRUE(PlatformWindowBordered());
  calls.Run(kWindowOff, {});
  EXPECT_FALSE(PlatformWindowBordered());
  // Into a framed window of the display's size at 4, 23.
  calls.Run(kWindowOn, {});
  EXPECT_TRUE(PlatformWindowBordered());
  ExpectPlace(4, 23, 640, 480);
  EXPECT_EQ(calls.TakeError(), 0);
}

// Under a window manager (openbox, Debian's light one) maximise makes the window as large as
// the screen lets it be; without one the window keeps its size.
TEST_F(XvfbWindowCommandsTest, MaximiseUnderAWindowManagerFillsTheScreen) {
  const pid_t manager = StartWindowManager();
  if (manager < 0) GTEST_SKIP() << "openbox is not installed";
  // A window made now is managed from its start.
  PlatformDestroyMainWindow();
  ASSERT_TRUE(PlatformCreateMainWindow("window commands", 640, 480));
  Settle();
  calls.Run(kWindowMaximise, {});
  int x = 0, y = 0, width = 0, height = 0;
  for (int attempt = 0; attempt < 150 && width <= 640; ++attempt) {  // 30 s at most
    Settle();
    PlatformGetWindowPlace(&x, &y, &width, &height);
  }
  EXPECT_GT(width, 700);
  EXPECT_GT(height, 500);
  EXPECT_EQ(calls.TakeError(), 0);
  StopWindowManager(manager);
}

// A window made for full screen covers the screen from the start, as the X server sees it:
// under a window manager, which carries out the one request, and without one, where the
// window is laid over the screen itself.
TEST_F(XvfbWindowCommandsTest, AWindowMadeForFullScreenCoversTheScreen) {
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
    const pid_t manager = managed ? StartWindowManager() : -1;
    if (managed && manager < 0) GTEST_SKIP() << "openbox is not installed";
    PlatformDestroyMainWindow();
    ASSERT_TRUE(PlatformCreateMainWindow("full screen", 640, 480, true));
    EXPECT_TRUE(PlatformIsFullscreen());
    std::string geometry;
    for (int attempt = 0; attempt < 100 && geometry != "0 0 800 600"; ++attempt) {  // 20 s at most
      Settle();
      geometry = XWindowGeometry("full screen");
    }
    EXPECT_EQ(geometry, "0 0 800 600");
    PlatformDestroyMainWindow();
    if (managed) StopWindowManager(manager);
  }
  ASSERT_TRUE(PlatformCreateMainWindow("window commands", 640, 480));
}

}  // namespace
