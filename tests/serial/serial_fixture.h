#pragma once
// Helpers for tests that meet the service's I/O thread: it works in real
// time, so a test waits (briefly, bounded) for it to catch up.
#include <chrono>
#include <functional>
#include <thread>

namespace orderkit::serial::testing {

// Polls `done` until it holds or `timeout_ms` of real time pass.
inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace orderkit::serial::testing
