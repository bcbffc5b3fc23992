// Clocks: the millisecond clock the runtime paces time slices and frames with, and a
// high-resolution counter for the sound library and benchmarks.
#pragma once
#include <cstdint>

// Milliseconds since an arbitrary start, monotonic; the runtime's slice and frame timer.
uint32_t PlatformMilliseconds();
// platform/audio.cpp, while SDL's disk writer plays at the clock's pace, with what it has
// played in milliseconds; null when it closes. Meanwhile the millisecond clock runs with it
// (on from where it was), so a program keeps its time by what the recording holds however
// the machine schedules the threads.
void PlatformFollowClock(uint64_t (*milliseconds)());
// Nanoseconds since an arbitrary start, monotonic; for fine timing (mixer, benchmarks).
uint64_t PlatformNanoseconds();
// Sleeps the calling thread for at least ms milliseconds.
void PlatformSleep(uint32_t ms);
