// Frame time of a level of 4,000 boxes textured with four images, made static (four texture
// groups drawn in batches), against the same boxes as ordinary objects, with the camera
// orbiting the level so that what is in view changes every frame, at 640x480 on the OpenGL
// device (llvmpipe headless). Each frame places the camera one step further round, then does
// what SYNC does: the engine's frame hooks and the read-back of the picture. The two scenes
// are measured in interleaved rounds, so the ratios printed at the end come from the same
// minutes of a shared machine: wall time, the CPU time of the process (the rasteriser's
// threads too) and that of the thread that submits the drawing. The static level should be
// several times faster.
#include "bench/engine3d/bench_engine.h"
#include "engine3d/engine3d_local.h"
#include "graphics2d/image_files.h"
#include "platform/surface.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace {

RuntimeHooks g_hooks;
constexpr int kBoxes = 4000;
constexpr int kImages = 4;
constexpr int kColumns = 64;  // boxes per row of the level's grid
constexpr float kSpacing = 3.0f;
int g_frame = 0;  // steps round the orbit since the scene was built

// A 32 x 32 checker of two colours per image, saved where the image command loads it from.
std::vector<std::string> WriteTexturePictures() {
  const uint32_t colours[kImages][2] = {
      {0xE0A040, 0x4060C0}, {0x40C060, 0x603020}, {0xC04040, 0xF0F0F0}, {0x8040C0, 0x30A0A0}};
  std::vector<std::string> paths;
  Surface* picture = SurfaceCreate(32, 32);
  for (int image = 0; image < kImages; ++image) {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        picture->pixels[static_cast<size_t>(y) * 32 + x] = colours[image][((x / 8 + y / 8) % 2)];
    paths.push_back((std::filesystem::temp_directory_path() /
                     ("quorvanel-bench-orbit-" + std::to_string(getpid()) + "-" + std::to_string(image) + ".png"))
                        .string());
    SaveImageFile(paths.back().c_str(), *picture, nullptr);
  }
  SurfaceDestroy(picture);
  return paths;
}

void BuildScene(bool madeStatic, const std::vector<std::string>& pictures) {
  StartLitScene(BackBuffer());
  for (int image = 0; image < kImages; ++image) RunTextCommand(kImageLoad, pictures[image].c_str(), {image + 1});
  const float half = (kColumns - 1) * kSpacing * 0.5f;
  for (int i = 0; i < kBoxes; ++i) {
    const int number = i + 1;
    const float x = static_cast<float>(i % kColumns) * kSpacing - half;
    const float z = static_cast<float>(i / kColumns) * kSpacing - half;
    RunCommand(kMakeObjectBox, {number}, {1.5f, 1.0f + static_cast<float>(i * 7 % 5) * 0.5f, 1.5f});
    RunCommand(kPositionObject, {number}, {x, 0.0f, z});
    RunCommand(kTextureObject, {number, (i / 8) % kImages + 1});
    if (madeStatic) RunCommand(kConvertStaticObject, {number, 0});
  }
  g_frame = 0;
}

// The camera one step further round a circle above the level, looking at its centre.
void OrbitFrame() {
  const float angle = static_cast<float>(g_frame++) * 0.02f;
  RunCommand(kPositionCamera, {}, {70.0f * std::sin(angle), 20.0f, -70.0f * std::cos(angle)});
  RunCommand(kPointCamera, {}, {0.0f, 0.0f, 0.0f});
  StandingFrame(g_hooks);
}

// One scene's samples, per frame in milliseconds: wall time, the CPU time of the whole process
// (the rasteriser's threads too) and of the thread that submits the drawing.
struct OrbitScene {
  const char* name;
  std::vector<double> wall, process, submitting;
  uint32_t triangles = 0;
};

// One batch of at least `seconds` and 3 frames.
void MeasureOrbitBatch(OrbitScene& scene, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID), thread = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  int frames = 0;
  double elapsed = 0;
  do {
    OrbitFrame();
    ++frames;
    elapsed = SecondsSince(start);
  } while (frames < 3 || elapsed < seconds);
  scene.wall.push_back(elapsed * 1000.0 / frames);
  scene.process.push_back((CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process) * 1000.0 / frames);
  scene.submitting.push_back((CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread) * 1000.0 / frames);
}

}  // namespace

int main(int argc, char** argv) {
  const BenchOptions options = ReadBenchOptions(argc, argv, {3, 0.5});
  if (!PrepareDisplayEngine(g_hooks)) return 1;
  const std::vector<std::string> pictures = WriteTexturePictures();
  OrbitScene scenes[2] = {{"4000 textured boxes as objects", {}, {}, {}}, {"4000 static boxes, 4 texture groups", {}, {}, {}}};
  // Interleaved rounds: each scene built, warmed by 3 frames, timed in two batches, released.
  for (int round = 0; round < options.rounds; ++round) {
    for (int s = 0; s < 2; ++s) {
      BuildScene(s == 1, pictures);
      for (int warming = 0; warming < 3; ++warming) OrbitFrame();
      scenes[s].triangles = DrawnIndexCount() / 3;
      for (int batch = 0; batch < 2; ++batch) MeasureOrbitBatch(scenes[s], options.batchSeconds);
      std::fprintf(stderr, "round %d: %-40s %9.2f ms\n", round + 1, scenes[s].name, scenes[s].wall.back());
      ReleaseScene3D();
    }
  }
  for (const std::string& path : pictures) std::filesystem::remove(path);
  std::printf("%-38s %9s %9s %9s %10s\n", "scene (640x480, lit, orbiting), ms/frame", "wall", "CPU", "submit", "triangles");
  double wall[2], process[2], submitting[2];
  for (int s = 0; s < 2; ++s) {
    wall[s] = Median(scenes[s].wall);
    process[s] = Median(scenes[s].process);
    submitting[s] = Median(scenes[s].submitting);
    std::printf("%-38s %9.2f %9.2f %9.2f %10u\n", scenes[s].name, wall[s], process[s], submitting[s], scenes[s].triangles);
  }
  std::printf("ratio objects / static (goal: several times): wall %.2f, CPU %.2f, submitting thread %.2f\n",
              wall[0] / wall[1], process[0] / process[1], submitting[0] / submitting[1]);
  ShutdownScene3D();
  ReleaseDisplay(false);
  return 0;
}
