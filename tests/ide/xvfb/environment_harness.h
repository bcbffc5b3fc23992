// The development environment as a user starts it, under the tests' private X server: an
// installation of its own (so nothing a test does can write into the source tree), its own
// settings, temporary and home folders, openbox as the window manager, and the screen read
// back through screenshots with the environment's picture found in it (at any whole scale).
// Every wait is for something to be seen (a picture, a file, a window), generously long.
#pragma once
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "ide/ide_local.h"
#include "tests/ide/xvfb/backdrop_program.h"
#include "tests/whole_file.h"
#include "tests/xvfb_harness.h"

namespace fs = std::filesystem;

// The longest any one wait lasts: on a loaded machine a start or a screenshot takes seconds.
constexpr auto kLongWait = std::chrono::minutes(2);

inline void Xdotool(const std::string& arguments) { ASSERT_EQ(RunXdotool(arguments), 0) << "xdotool " << arguments; }

// What xdotool printed once it succeeded with output the condition accepts (any output, with
// none given), tried again until then for at most kLongWait: a loaded machine may map a window
// or change its title late. The last output read when that never came (empty when it failed).
inline std::string XdotoolOutput(const std::string& arguments,
                                 const std::function<bool(const std::string&)>& condition = nullptr) {
  setenv("DISPLAY", gDisplay.c_str(), 1);
  const std::string command = "xdotool " + arguments + " 2>/dev/null";
  const auto deadline = std::chrono::steady_clock::now() + kLongWait;
  std::string out;
  do {
    out.clear();
    bool succeeded = false;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[256];
      while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
      succeeded = pclose(pipe) == 0;
    }
    if (succeeded && (!condition || condition(out))) return out;
    if (!succeeded) out.clear();
    usleep(100000);
  } while (std::chrono::steady_clock::now() < deadline);
  return out;
}

// Waits until the file exists and its bytes satisfy the condition; the bytes last read.
inline std::string WaitForFile(const fs::path& path, const std::function<bool(const std::string&)>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kLongWait;
  std::string bytes;
  do {
    std::error_code error;
    if (fs::exists(path, error)) {
      bytes = ReadAll(path);
      if (condition(bytes)) return bytes;
    }
    usleep(100000);
  } while (std::chrono::steady_clock::now() < deadline);
  return bytes;
}

// The screens every case holds on: the smallest the picture fits (where the window's frame
// would push the status line off it), a common one, and one with room for the picture at twice
// its size.
struct ScreenSize {
  int width, height;
  int scale;  // the picture's scale when the environment starts there
};
constexpr ScreenSize kScreenSizes[] = {{640, 480, 1}, {1024, 768, 1}, {1920, 1080, 2}};
inline std::string SizeName(const ScreenSize& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}
inline void PrintTo(const ScreenSize& size, std::ostream* os) { *os << SizeName(size); }

// openbox, Debian's light window manager: it decorates, places and focuses the windows as a
// user's desktop does. It runs its start-up command once it manages the screen.
struct WindowManager {
  pid_t pid = -1;
  bool Start(const fs::path& readyFile) {
    const std::string display = "DISPLAY=" + gDisplay, startup = "touch " + readyFile.string();
    const char* argv[] = {"openbox", "--startup", startup.c_str(), nullptr};
    std::string home = "HOME=" + readyFile.parent_path().string();
    char* envp[] = {const_cast<char*>(display.c_str()), home.data(), nullptr};
    if (posix_spawnp(&pid, "openbox", nullptr, nullptr, const_cast<char**>(argv), envp) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(readyFile)) return true;
      usleep(100000);
    }
    return false;
  }
  ~WindowManager() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// One case's folders: an installation (the executable beside a data folder whose help pages
// are copies), the user's settings (WIN.INI), temporary and home folders, and the folder the
// environment starts in (where its requesters open).
struct Session {
  fs::path root, install, config, runtime, home, work;
  ScreenSize screen{};  // the X server's
  XServer* server = nullptr;  // the case's X server, for a case that takes the display away
  explicit Session(const std::string& name) {
    root = fs::temp_directory_path() / ("qv-env-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(root);
    install = root / "install";
    config = root / "config";
    runtime = root / "runtime";
    home = root / "home";
    work = root / "work";
    for (const fs::path& folder : {install / "data" / "help", config / "quorvanel", runtime, home, work})
      fs::create_directories(folder);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    WriteWinIni("");
    // The executable found beside its own data: linked where the file system lets it.
    std::error_code error;
    fs::create_hard_link(QV_QUORVANEL, install / "quorvanel", error);
    if (error) fs::copy_file(QV_QUORVANEL, install / "quorvanel");
    fs::create_directory_symlink(QV_SOURCE_DIR "/data/ide", install / "data" / "ide");
    fs::create_directory_symlink(QV_SOURCE_DIR "/data/lang", install / "data" / "lang");
    for (const fs::directory_entry& entry : fs::directory_iterator(QV_SOURCE_DIR "/data/help")) {
      const fs::path to = install / "data" / "help" / entry.path().filename();
      if (entry.path().filename() == "examples") fs::copy(entry.path(), to, fs::copy_options::recursive);
      else if (entry.is_directory()) fs::create_directory_symlink(entry.path(), to);
      else fs::create_symlink(entry.path(), to);
    }
  }
  ~Session() { fs::remove_all(root); }
  fs::path helpFolder() const { return install / "data" / "help"; }
  // Where the environment keeps its work (XDG_STATE_HOME is not set: the default under HOME).
  fs::path stateFolder() const { return home / ".local" / "state" / "quorvanel"; }
  // The work folders kept there, of sessions live or over.
  std::vector<fs::path> WorkFolders() const {
    std::vector<fs::path> folders;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(stateFolder(), error))
      if (entry.path().filename().string().starts_with("work-")) folders.push_back(entry.path());
    return folders;
  }
  // The user's WIN.INI: the introduction seen, and the lines given.
  void WriteWinIni(const std::string& lines) const {
    std::ofstream(config / "quorvanel" / "WIN.INI") << "[QuorvanelStateData]\nINTRO=1\n" << lines;
  }
  // The environment of a process of this session.
  std::vector<std::string> Variables() const {
    std::vector<std::string> env = {"DISPLAY=" + gDisplay, "XDG_CONFIG_HOME=" + config.string(),
                                    "XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + home.string(),
                                    "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                    // The GL libraries SDL loads are unloaded at exit, so their caches
                                    // would show as leaks of an unknown module: the child is checked
                                    // for memory errors, not leaks (the in-process tests check those).
                                    "ASAN_OPTIONS=detect_leaks=0"};
    for (const char* kept : {"PATH", "LANG", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* value = std::getenv(kept)) env.push_back(std::string(kept) + "=" + value);
    return env;
  }
};

// A process of the installed executable, started in the session's work folder.
struct Process {
  pid_t pid = -1;
  bool Start(const Session& session, const std::vector<std::string>& arguments) {
    std::vector<std::string> env = session.Variables();
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string executable = (session.install / "quorvanel").string();
    std::vector<std::string> args = {executable};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, session.work.c_str());
    const bool started = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) pid = -1;
    return started;
  }
  // The exit status once it ended within the wait, else -1.
  int WaitForExit(std::chrono::milliseconds wait = std::chrono::duration_cast<std::chrono::milliseconds>(kLongWait)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    do {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(50000);
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
  }
  // Ends it at once, as a crash would: nothing of its own shut-down runs.
  void KillAbruptly() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Process() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// The screen as the tests look at it: the environment's 640 x 480 picture is found in its
// window, drawn at a whole scale and centred (the largest scale that fits the window), and read
// and clicked in the picture's own coordinates.
struct Screen {
  std::string shotPath;
  Screenshot shot;
  int left = 0, top = 0, scale = 1;         // where the picture lies on the screen
  int windowX = 0, windowY = 0, windowWidth = 0, windowHeight = 0;
  explicit Screen(const fs::path& path) : shotPath(path.string()) {}

  // The environment's window: xdotool finds it, xwininfo says where its inside lies on the
  // screen (xdotool's own geometry counts a window manager's frame twice); false while it is
  // not mapped.
  bool Locate() {
    const std::string id = XdotoolOutput("search --onlyvisible --class quorvanel");
    if (id.empty()) return false;
    std::string out;
    if (FILE* pipe = popen(("xwininfo -display " + gDisplay + " -id " + id.substr(0, id.find('\n')) + " 2>/dev/null").c_str(), "r")) {
      char buffer[256];
      while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
      pclose(pipe);
    }
    auto value = [&](const std::string& key) {
      const size_t at = out.find(key + ":");
      return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size() + 1);
    };
    windowX = value("Absolute upper-left X"), windowY = value("Absolute upper-left Y");
    windowWidth = value("Width"), windowHeight = value("Height");
    if (windowWidth < 640 || windowHeight < 480) return false;
    scale = std::max(1, std::min(windowWidth / 640, windowHeight / 480));
    left = windowX + (windowWidth - 640 * scale) / 2;
    top = windowY + (windowHeight - 480 * scale) / 2;
    return true;
  }
  bool Inside(int x, int y) const {
    const int sx = left + x * scale, sy = top + y * scale;
    return sx >= 0 && sy >= 0 && sx < shot.width && sy < shot.height;
  }
  // A pixel of the picture (0 when that part of it lies off the screen).
  uint32_t At(int x, int y) const {
    if (!Inside(x, y)) return 0;
    return shot.pixels[static_cast<size_t>(top + y * scale) * shot.width + left + x * scale];
  }
  bool Take() { return Locate() && TakeScreenshot(shotPath, &shot); }
  bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Take() && condition()) return true;
      usleep(100000);
    }
    return false;
  }
  // The editor's frame: the menu bar's face at the top left, a status line that is not.
  bool EditorShown() const { return At(2, 2) == IdeColour(4) && At(300, 465) != IdeColour(4); }
  // The text area's background (an empty part of it): the editor shows, not a help page.
  bool EditorTextShown() const { return At(400, 400) == IdeColour(0); }
  // The backdrop program's picture, not the environment's.
  bool BackdropShown() const { return IsBackdropColour(At(320, 60)); }
  // A requester's panel over the editor: its face at the middle of the picture.
  bool RequesterShown() const { return EditorShown() && At(320, 206) != IdeColour(0) && At(320, 206) != 0; }
  // A point of the picture as a point of the screen (the middle of its scaled pixel).
  std::string ScreenPoint(int x, int y) const {
    return std::to_string(left + x * scale + scale / 2) + " " + std::to_string(top + y * scale + scale / 2);
  }
  void Click(int x, int y) const { Xdotool("mousemove " + ScreenPoint(x, y) + " click 1"); }
  void MoveTo(int x, int y) const { Xdotool("mousemove " + ScreenPoint(x, y)); }
  // Asks the window manager to maximise the window, as its title bar's button does (wmctrl
  // sends the desktop's standard request for it).
  void Maximise() const {
    const std::string id = XdotoolOutput("search --onlyvisible --class quorvanel");
    ASSERT_FALSE(id.empty()) << "no window to maximise";
    ASSERT_EQ(RunOnDisplay("wmctrl -i -r " + id.substr(0, id.find('\n')) + " -b add,maximized_vert,maximized_horz"), 0);
  }
};

// The environment's text of a table and key, as the installed language file has it.
inline std::string Words(IdeTable table, int key) {
  static const bool loaded = LoadLanguageTables(QV_SOURCE_DIR "/data");
  return loaded ? IdeText(table, key) : std::string();
}

// Where the picture's fixed parts are clicked: a menu title (1 to 6) and an item of its
// drop-down, laid out as the environment lays them out from the same texts.
inline IdeView MenuBar() {
  IdeView view;
  for (int m = 1; m <= 6; ++m) view.menus[m - 1].title = Words(IdeTable::kMenu, m);
  return view;
}
inline int MenuTitleLeft(int menu) { return MenuTitleX(MenuBar(), menu); }
inline int MenuTitleCentre(int menu) { return MenuTitleX(MenuBar(), menu) + MenuTitleWidth(MenuBar(), menu) / 2; }
inline int MenuItemCentreY(int item) { return 40 + 2 + 16 * item + 8; }
// The confirm requester's buttons: "Yes" (button 2) and "No" (button 1).
constexpr int kYesX = 276, kNoX = 362, kAnswerY = 246;
// The buffer tabs.
constexpr int kTab1X = 461, kTab2X = 478, kTabY = 18;

// One running environment of a case: its folders, screen and process.
struct Run {
  Session& session;
  Screen screen;
  Process quorvanel;
  explicit Run(Session& s) : session(s), screen(s.root / "shot.xwd") {}
  // False (with the reason) when the environment did not show its editor.
  bool Start(const std::vector<std::string>& arguments = {}) {
    if (!quorvanel.Start(session, arguments)) return Fail("the environment did not start");
    if (!screen.WaitFor([&] { return screen.EditorShown(); })) return Fail("the environment did not show its editor");
    return RunXdotool("search --onlyvisible --class quorvanel windowactivate --sync") == 0 || Fail("no window to type into");
  }
  static bool Fail(const char* why) {
    ADD_FAILURE() << why;
    return false;
  }
  void Key(const std::string& keys) { Xdotool("key " + keys); }
  // Text typed as keys (Return is a key of its own: xdotool types "\n" as another one).
  void Type(const std::string& text) { Xdotool("type --delay 30 '" + text + "'"); }
  void Click(int x, int y) { screen.Click(x, y); }
  // The item is clicked once its menu shows: on a loaded machine the menu may be drawn late,
  // and a click before would land on what was there.
  void ClickMenuItem(int menu, int item) {
    const int x = MenuTitleCentre(menu) + 10, y = MenuItemCentreY(item);
    auto itemArea = [&] {
      std::vector<uint32_t> pixels;
      for (int dx = -8; dx < 40; ++dx) pixels.push_back(screen.At(x + dx, y));
      return pixels;
    };
    ASSERT_TRUE(screen.Take()) << "no screenshot";
    const std::vector<uint32_t> closed = itemArea();
    Click(MenuTitleCentre(menu), 30);
    ASSERT_TRUE(screen.WaitFor([&] { return itemArea() != closed; })) << "menu " << menu << " did not open";
    Click(x, y);
  }
  bool WaitForRequester() { return screen.WaitFor([&] { return screen.RequesterShown(); }) || Fail("no requester"); }
  // The window's title once it satisfies the condition (the last one read when it never did).
  std::string WaitForTitle(const std::function<bool(const std::string&)>& condition) {
    auto line = [](std::string title) {
      while (!title.empty() && title.back() == '\n') title.pop_back();
      return title;
    };
    return line(XdotoolOutput("search --onlyvisible --class quorvanel getwindowname",
                              [&](const std::string& out) { return condition(line(out)); }));
  }
};

// One case: a private X server of the screen size given with openbox on it, a session of its
// own, and the case's steps.
inline void RunCase(const std::string& name, const ScreenSize& size, const std::function<void(Session&)>& steps) {
  XServer server;
  ASSERT_TRUE(server.Start(size.width, size.height)) << "Xvfb did not start";
  Session session(name + "_" + SizeName(size));
  session.screen = size;
  session.server = &server;
  WindowManager openbox;
  ASSERT_TRUE(openbox.Start(session.root / "openbox-ready")) << "openbox did not start";
  steps(session);
}

// A row of a table of cases: its name and its steps.
struct EnvironmentCase {
  const char* name;
  void (*run)(Session& session);
};
inline void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

// A table's rows each at each screen size, a test a pair named "<Case>_<width>x<height>".
using CaseAtSize = std::tuple<EnvironmentCase, ScreenSize>;
template <size_t n>
auto AtEverySize(const EnvironmentCase (&cases)[n]) {
  return ::testing::Combine(::testing::ValuesIn(cases), ::testing::ValuesIn(kScreenSizes));
}
inline std::string CaseAtSizeName(const ::testing::TestParamInfo<CaseAtSize>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + SizeName(std::get<1>(info.param));
}
class EnvironmentTable : public ::testing::TestWithParam<CaseAtSize> {
 protected:
  static void RunRow() { RunCase(std::get<0>(GetParam()).name, std::get<1>(GetParam()), std::get<0>(GetParam()).run); }
};
