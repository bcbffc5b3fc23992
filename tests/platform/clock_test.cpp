// The clocks are monotonic and a sleep is at least as long as asked; the millisecond clock
// follows another one (SDL's disk writer) on from where it was, and back again.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Clock, SleepAdvancesBothClocks) {
  uint32_t ms0 = PlatformMilliseconds();
  uint64_t ns0 = PlatformNanoseconds();
  PlatformSleep(5);
  EXPECT_GE(PlatformMilliseconds() - ms0, 5u);
  EXPECT_GE(PlatformNanoseconds() - ns0, 5'000'000u);
}

namespace {
uint64_t gFollowedMs = 0;
uint64_t FollowedClock() { return gFollowedMs; }
}  // namespace

TEST(Clock, FollowsAnotherClockWithoutAJump) {
  gFollowedMs = 1'000'000;  // far from the steady clock's reading
  const uint32_t before = PlatformMilliseconds();
  PlatformFollowClock(FollowedClock);
  const uint32_t start = PlatformMilliseconds();
  EXPECT_GE(start, before);
  EXPECT_LE(start - before, 1000u);
  PlatformSleep(5);
  EXPECT_EQ(PlatformMilliseconds(), start);  // stands still while the other clock does
  gFollowedMs += 250;
  EXPECT_EQ(PlatformMilliseconds(), start + 250);
  PlatformFollowClock(nullptr);
  const uint32_t after = PlatformMilliseconds();
  EXPECT_GE(after, start + 250);
  EXPECT_LE(after - (start + 250), 1000u);
}

// ctest gives every test a headless environment, however it was started.
TEST(TestEnvironment, RunsHeadless) {
  ASSERT_NE(std::getenv("SDL_VIDEODRIVER"), nullptr);
  ASSERT_NE(std::getenv("SDL_AUDIODRIVER"), nullptr);
}
