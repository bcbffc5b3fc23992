// Monotonic clocks over std::chrono; no SDL needed, so the stand-alone libraries can use them
// before any window exists. The millisecond clock may follow another clock for a while (see
// PlatformFollowClock).
#include "platform/clock.h"

#include <chrono>
#include <mutex>
#include <thread>

static const auto kProcessStart = std::chrono::steady_clock::now();

static uint64_t SteadyMilliseconds() {
  auto elapsed = std::chrono::steady_clock::now() - kProcessStart;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Lives for the process: the clock the millisecond clock follows (null: the steady one), and
// what is added to that clock's reading, set at each change so the time runs on without a jump.
static struct {
  std::mutex lock;
  uint64_t (*followed)() = nullptr;
  int64_t offset = 0;
} gMillisecondClock;

static uint64_t ReadingLocked() {
  uint64_t (*const followed)() = gMillisecondClock.followed;
  return static_cast<uint64_t>(static_cast<int64_t>(followed != nullptr ? followed() : SteadyMilliseconds()) +
                               gMillisecondClock.offset);
}

uint32_t PlatformMilliseconds() {
  std::lock_guard<std::mutex> guard(gMillisecondClock.lock);
  return static_cast<uint32_t>(ReadingLocked());
}

void PlatformFollowClock(uint64_t (*milliseconds)()) {
  std::lock_guard<std::mutex> guard(gMillisecondClock.lock);
  const uint64_t now = ReadingLocked();
  gMillisecondClock.followed = milliseconds;
  const uint64_t start = milliseconds != nullptr ? milliseconds() : SteadyMilliseconds();
  gMillisecondClock.offset = static_cast<int64_t>(now) - static_cast<int64_t>(start);
}

uint64_t PlatformNanoseconds() {
  auto elapsed = std::chrono::steady_clock::now() - kProcessStart;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

void PlatformSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
