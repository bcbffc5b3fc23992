// A crowd of cubes at one spot, all touching, frame after frame: one cube moved a frame, a sync
// and a read of one object's hit; and a frame that makes one cube, deletes it and syncs, in a
// program that never reads a collision. Each at 1,000 and 2,000 cubes, in process CPU time
// (the renderer's threads included). Only the pairs of what moved or was made are tested, so
// a frame should cost about twice as much at twice the cubes (goal at most 2.5x), not the 4x of
// testing every pair. Each measurement is a child process (this program with --child); the
// kinds are taken in turn, round after round.
#include "bench/engine3d/bench_engine.h"
#include "engine3d/engine3d_local.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kFrames = 60;

// The child: the crowd made, synced and read once (the first test of every pair is not
// timed), then prints the CPU milliseconds of a frame.
int RunChild(bool churn, int cubes) {
  BenchScene scene;
  for (int i = 0; i < cubes; ++i) RunCommand(kMakeObjectCube, {i + 1}, {1.5f});
  StandingFrame(scene.hooks);
  if (RunIntValue(kObjectHit, {1}) == 0) std::fprintf(stderr, "the crowd's cubes do not touch\n");
  const double start = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  for (int frame = 0; frame < kFrames; ++frame) {
    if (churn) {
      RunCommand(kMakeObjectCube, {cubes + 1}, {1.5f});
      RunCommand(kDeleteObject, {cubes + 1});
      StandingFrame(scene.hooks);
    } else {
      const int number = 2 + frame % (cubes - 1);
      RunCommand(kPositionObject, {number}, {0.01f * static_cast<float>(frame % 7), 0.0f, 0.0f});
      StandingFrame(scene.hooks);
      RunIntValue(kObjectHit, {1});
    }
  }
  const double ms = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start) * 1e3 / kFrames;
  if (RuntimeErrorNumber() != 0) std::fprintf(stderr, "runtime error %d\n", RuntimeErrorNumber());
  std::printf("%.4f\n", ms);
  return 0;
}

struct Kind {
  const char* name;
  bool churn;
  int cubes;
  std::vector<double> ms;
};

bool MeasureInChild(Kind& kind) {
  const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --child " + (kind.churn ? "churn " : "hit ") +
                              std::to_string(kind.cubes);
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return false;
  double ms = 0;
  const bool read = std::fscanf(child, "%lf", &ms) == 1;
  pclose(child);
  if (!read) return false;
  kind.ms.push_back(ms);
  std::fprintf(stderr, "%-52s %9.3f ms CPU a frame\n", kind.name, ms);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--child") return RunChild(std::string(argv[2]) == "churn", std::atoi(argv[3]));
  const int rounds = ReadBenchOptions(argc, argv, {3, 0}).rounds;
  std::vector<Kind> kinds = {{"1,000 at one spot: move one, sync, object hit", false, 1000, {}},
                             {"2,000 at one spot: move one, sync, object hit", false, 2000, {}},
                             {"1,000 at one spot: make one, delete it, sync", true, 1000, {}},
                             {"2,000 at one spot: make one, delete it, sync", true, 2000, {}}};
  for (int round = 0; round < rounds; ++round)
    for (Kind& kind : kinds)
      if (!MeasureInChild(kind)) {
        std::fprintf(stderr, "bench_engine3d_crowd: the child for %s failed\n", kind.name);
        return 1;
      }
  std::printf("%-52s %14s\n", "cubes (collision on), median", "CPU ms/frame");
  for (const Kind& kind : kinds) std::printf("%-52s %14.3f\n", kind.name, Median(kind.ms));
  std::printf("ratio move-sync-hit 2,000 / 1,000 (linear: 2, goal <= 2.5):  %7.2f\n", Median(kinds[1].ms) / Median(kinds[0].ms));
  std::printf("ratio make-delete-sync 2,000 / 1,000 (linear: 2, goal <= 2.5): %7.2f\n", Median(kinds[3].ms) / Median(kinds[2].ms));
  return 0;
}
