// For tests that a loader refuses a FIFO at once: ReturnsWithoutWaiting runs the call, and
// should the call wait on the FIFO (an open with no writer waits for ever), a writer opens and
// closes it every few seconds, so the call returns and the test fails instead of hanging.
//
// Use:
//   mkfifo(path.c_str(), 0600);
//   EXPECT_TRUE(ReturnsWithoutWaiting(path, [&] { sample = SndLoadSample(-1, path.c_str(), 0, 0); }));
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

inline bool ReturnsWithoutWaiting(const std::string& fifo, const std::function<void()>& call) {
  std::mutex lock;
  std::condition_variable returned;
  bool done = false, rescued = false;
  std::thread writer([&] {
    std::unique_lock<std::mutex> held(lock);
    while (!returned.wait_for(held, std::chrono::seconds(3), [&] { return done; })) {
      rescued = true;
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // only opens while a reader waits
      if (fd >= 0) close(fd);
    }
  });
  call();
  {
    std::lock_guard<std::mutex> held(lock);
    done = true;
  }
  returned.notify_one();
  writer.join();
  return !rescued;
}
