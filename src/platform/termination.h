#pragma once
// The program's signal handlers, installed here and nowhere else.
//
// SIGINT, SIGTERM and SIGHUP (the terminal window closed) ask the program
// to end. While the event loop takes them (StopRequestsToLoop), a request
// is only recorded and the loop woken, and the loop ends the program in
// order: timer stopped, the modem port closed with DTR dropped, comm.inp
// deleted, terminal restored. Requests that come in a burst, before the
// loop had a fair chance to act, are one request: a closed window brings
// the kernel's hang-up and the shell's within a millisecond. A request
// that comes later than that (kStopBurstMs) finds the loop stuck, or the
// way out itself: the last cleanup (platform/cleanup.h) runs and the signal
// ends the program.
//
// Before the loop takes them, and for the signals of a crash (SIGQUIT,
// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and std::terminate, there is
// nothing to do in order: the last cleanup runs and the signal ends the
// program at once.
#include <atomic>
#include <cstdint>

#include "platform/clock.h"
#include "platform/event_pump.h"

namespace orderkit::platform {

// Installs the handlers, and the last cleanup for a normal return from
// main; once per process, later calls do nothing. Call it before the
// terminal is taken.
void InstallSignalHandlers();

// How long after the first request another one still belongs to its burst.
inline constexpr int64_t kStopBurstMs = 1000;

// What a stop request means, given the ones before it. Lock-free: the
// handlers call it.
class StopRule {
 public:
  enum class Verdict {
    kFirst,       // the request: record it, wake the loop
    kSameBurst,   // more of the first one
    kAskedAgain,  // the loop had its chance: end now
  };
  Verdict Take(int sig, int64_t now_ms);
  // The signal of the first request, or 0.
  int Pending() const { return pending_.load(); }

 private:
  static constexpr int64_t kUnset = INT64_MIN;
  std::atomic<int> pending_{0};
  std::atomic<int64_t> first_ms_{kUnset};
};

// While it lives, stop requests go to the event loop: recorded, and `waker`
// woken (its Wake must only write to a descriptor; may be null). `clock`
// times the bursts from inside the handlers, so its MonotonicMs must be
// async-signal-safe (SystemClock's is; a ManualClock's is safe for a test
// that raises the signals itself). Installs the handlers if need be.
class StopRequestsToLoop {
 public:
  StopRequestsToLoop(Waker* waker, const Clock& clock);
  ~StopRequestsToLoop();
  StopRequestsToLoop(const StopRequestsToLoop&) = delete;
  StopRequestsToLoop& operator=(const StopRequestsToLoop&) = delete;
};

// The signal that asked the program to end, or 0.
int PendingTermination();

// A request to end that the program finds itself (its terminal hung up
// without a hang-up signal, as when it leads a session of its own): taken
// exactly as the signal `sig` would be, so it leaves by the same way.
void RequestStop(int sig);

}  // namespace orderkit::platform
