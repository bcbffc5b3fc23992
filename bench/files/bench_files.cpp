// Files in a crowded folder, as a program meets them: making 1,000 against 10,000 new files in
// an empty folder (linear: 10x, goal at most 15x), then file exist() of as many names that are
// not there (the time of one should not grow with the folder). Each size is a whole
// `quorvanel run --headless` in a fresh folder, timed by the program itself with timer();
// the sizes are taken in turn, round after round.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Size {
  int files;
  std::vector<double> making, asking;  // milliseconds for all the files, and for all the names
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string Program(int files) {
  const std::string n = std::to_string(files);
  return "rem makes " + n + " files, then asks for " + n + " names that are not there\n"
         "t = timer()\n"
         "for i = 1 to " + n + "\n"
         "  open to write 1, \"file\" + str$(i) + \".txt\"\n"
         "  close file 1\n"
         "next i\n"
         "made = timer() - t\n"
         "t = timer()\n"
         "for i = 1 to " + n + "\n"
         "  if file exist(\"Missing\" + str$(i) + \".txt\") then print \"found\"\n"
         "next i\n"
         "print made; \" \"; timer() - t\n";
}

// One run in a fresh folder; the program prints its two times on stdout.
bool RunOnce(const std::string& executable, Size& size) {
  char pattern[] = "/tmp/qv-bench-files-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  const std::string folder = pattern, program = folder + "/files.qva", output = folder + "/times.txt";
  std::ofstream(program) << Program(size.files);
  const std::string work = folder + "/work";
  bool ok = mkdir(work.c_str(), 0700) == 0;
  std::vector<std::string> args = {executable, "run", program, "--headless", "--echo"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  // Headless: what the environment says, with no display and no sound device.
  std::vector<std::string> variables = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
  for (char** variable = environ; *variable != nullptr; ++variable)
    if (std::string(*variable).rfind("SDL_", 0) != 0) variables.emplace_back(*variable);
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  pid_t pid = 0;
  ok = ok && posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ok = ok && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  double making = 0, asking = 0;
  std::ifstream times(output);
  ok = ok && static_cast<bool>(times >> making >> asking);
  if (ok) {
    size.making.push_back(making);
    size.asking.push_back(asking);
    std::fprintf(stderr, "%6d files: made in %8.0f ms, %6d missing names asked in %8.0f ms\n", size.files, making,
                 size.files, asking);
  }
  std::system(("rm -rf '" + folder + "'").c_str());
  return ok;
}

}  // namespace

// bench_files [--rounds N] [QUORVANEL]: the executable built beside it, or the given one (an
// older build, to compare in the same minutes).
int main(int argc, char** argv) {
  std::string executable = QV_EXECUTABLE;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else executable = argv[i];
  }
  std::vector<Size> sizes = {{1000, {}, {}}, {10000, {}, {}}};
  for (int round = 0; round < rounds; ++round)
    for (Size& size : sizes)
      if (!RunOnce(executable, size)) {
        std::fprintf(stderr, "bench_files: the run with %d files failed\n", size.files);
        return 1;
      }
  std::printf("Files in one folder, median of %d runs      %12s %22s\n", rounds, "making ms", "file exist() us each");
  for (const Size& size : sizes)
    std::printf("%6d files                                   %12.0f %22.1f\n", size.files, Median(size.making),
                Median(size.asking) * 1000.0 / size.files);
  std::printf("ratio making 10,000 / 1,000 files (linear: 10, goal <= 15):              %7.2f\n",
              Median(sizes[1].making) / std::max(1.0, Median(sizes[0].making)));
  std::printf("ratio of one file exist() in a folder of 10,000 / of 1,000 files:         %7.2f\n",
              (Median(sizes[1].asking) / sizes[1].files) / std::max(1e-9, Median(sizes[0].asking) / sizes[0].files));
  return 0;
}
