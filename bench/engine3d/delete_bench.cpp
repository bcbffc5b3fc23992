// Deleting 3D objects with collision on (the default), the cost of a delete against the number
// of objects: every one of 1,000 against 10,000 cubes spread on the grid (linear: 10x, goal
// at most 15x), and a cube among 1,000 against 4,000 cubes made at one spot, all touching
// (linear: 4x, goal at most 6x; the median of 16 such deletes), each after a sync, in CPU time.
// The crowd's collision results are read after the deletes, and the peak memory of the 4,000
// (their pair records and that pass included) should stay under 300 MB. Each measurement is a child process (this program with
// --child), so each peak is its own; the sizes are taken in turn, round after round.
#include "bench/engine3d/bench_engine.h"
#include "engine3d/engine3d_local.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kCrowdDeletes = 16;  // deletes among a crowd, each timed after a sync of its own

// The CPU time of this thread: a shared machine's other work does not count, nor the moments
// this process waits for a core (a delete among 1,000 objects takes a fraction of one).
double ThreadCpuSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// The child: makes the cubes, syncs, then prints "delete-seconds read-seconds peak-MB": the
// deletes timed (a crowd's: the median delete), then (crowd) the first read of a result.
int RunChild(bool crowd, int cubes) {
  BenchScene scene;
  for (int i = 0; i < cubes; ++i) {
    if (crowd)
      RunCommand(kMakeObjectCube, {i + 1}, {1.5f});
    else
      MakeGridCube(i, 1.5f, kUncoloured);
  }
  StandingFrame(scene.hooks);
  double start = ThreadCpuSeconds(), deleting = 0;
  if (crowd) {
    std::vector<double> each;
    for (int i = 0; i < kCrowdDeletes; ++i) {
      if (i > 0) StandingFrame(scene.hooks);  // as a game deletes one object in a frame
      start = ThreadCpuSeconds();
      RunCommand(kDeleteObject, {cubes / 2 + i});
      each.push_back(ThreadCpuSeconds() - start);
    }
    deleting = Median(each);
  } else {
    for (int i = 0; i < cubes; ++i) RunCommand(kDeleteObject, {i + 1});
    deleting = ThreadCpuSeconds() - start;
  }
  start = ThreadCpuSeconds();
  if (crowd && RunIntValue(kObjectHit, {1}) == 0) std::fprintf(stderr, "the crowd's cubes do not touch\n");
  const double reading = ThreadCpuSeconds() - start;
  if (RuntimeErrorNumber() != 0) std::fprintf(stderr, "runtime error %d\n", RuntimeErrorNumber());
  std::printf("%.6f %.6f %.1f\n", deleting, reading, PeakMemoryMb());
  return 0;
}

struct Size {
  const char* name;
  bool crowd;
  int cubes;
  std::vector<double> deleting, reading, peakMb;
};

bool MeasureInChild(Size& size) {
  const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --child " + (size.crowd ? "crowd " : "spread ") +
                              std::to_string(size.cubes);
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return false;
  double deleting = 0, reading = 0, peak = 0;
  const bool read = std::fscanf(child, "%lf %lf %lf", &deleting, &reading, &peak) == 3;
  pclose(child);
  if (!read) return false;
  size.deleting.push_back(deleting);
  size.reading.push_back(reading);
  size.peakMb.push_back(peak);
  std::fprintf(stderr, "%-40s delete %9.3f ms, first read %8.3f s, peak %6.0f MB\n", size.name, deleting * 1e3, reading,
               peak);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--child") return RunChild(std::string(argv[2]) == "crowd", std::atoi(argv[3]));
  const int rounds = ReadBenchOptions(argc, argv, {3, 0}).rounds;
  std::vector<Size> sizes = {{"delete each of 1,000 spread cubes", false, 1000, {}, {}, {}},
                             {"delete each of 10,000 spread cubes", false, 10000, {}, {}, {}},
                             {"delete one of 1,000 cubes at one spot", true, 1000, {}, {}, {}},
                             {"delete one of 4,000 cubes at one spot", true, 4000, {}, {}, {}}};
  for (int round = 0; round < rounds; ++round)
    for (Size& size : sizes)
      if (!MeasureInChild(size)) {
        std::fprintf(stderr, "bench_engine3d_delete: the child for %s failed\n", size.name);
        return 1;
      }
  std::printf("%-40s %12s %14s %9s\n", "cubes (collision on), median", "delete ms", "first read s", "peak MB");
  for (const Size& size : sizes)
    std::printf("%-40s %12.3f %14.3f %9.0f\n", size.name, Median(size.deleting) * 1e3, Median(size.reading),
                Median(size.peakMb));
  std::printf("ratio deleting 10,000 / 1,000 spread cubes (linear: 10, goal <= 15):   %7.2f\n",
              Median(sizes[1].deleting) / Median(sizes[0].deleting));
  std::printf("ratio one delete among 4,000 / 1,000 at one spot (linear: 4, goal <= 6): %7.2f\n",
              Median(sizes[3].deleting) / Median(sizes[2].deleting));
  std::printf("peak memory of 4,000 cubes at one spot in MB (goal < 300):              %7.0f\n",
              Median(sizes[3].peakMb));
  return 0;
}
