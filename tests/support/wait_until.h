#pragma once
// For tests that meet a thread or a process working in real time (the
// serial service's I/O thread, the simulator, a child program): the test
// waits, briefly and bounded, for it to catch up.
#include <chrono>
#include <functional>
#include <thread>

namespace orderkit::testing {

// Polls `done` every `poll_ms` until it holds or `timeout_ms` of real time
// pass. A `done` that starts a process (a screen capture) polls less often.
inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 5000, int poll_ms = 1) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  }
  return true;
}

}  // namespace orderkit::testing
