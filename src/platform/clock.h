#pragma once
// Time of day, date and the PC clock tick count, behind one interface so
// every wait and time-out can run on a manual clock in tests. Waiting for a
// deadline is the clock's job too: a wait on a manual clock ends when the
// clock is moved past its deadline, so no waiting code polls for it.
#include <poll.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

namespace orderkit::platform {

// A deadline that never comes: only the descriptors end such a wait.
inline constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

struct DateTime {
  int year = 2000, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Local wall-clock date and time of day.
  virtual DateTime Now() const = 0;
  // Milliseconds on a clock that never goes backwards; deadlines and timers use it.
  virtual int64_t MonotonicMs() const = 0;

  // Ticks since midnight at 18.2 per second, as the PC BIOS counts them.
  uint32_t BiosTicks() const;
  // Seconds since midnight with hundredths.
  double SecondsSinceMidnight() const;

  // Blocks until one of the `count` descriptors polls ready (revents set as
  // poll(2) sets them) or MonotonicMs reaches deadline_ms. Result: the
  // number of ready descriptors, 0 when the deadline came, -1 with errno on
  // a poll failure; a signal ends the wait with EINTR, so the caller can
  // look at what it brought (a terminal resize). Safe from any thread.
  virtual int PollUntil(pollfd* fds, int count, int64_t deadline_ms) const = 0;
  // The same wait for the thread that moves time on when nothing else will
  // (the event loop with nothing to do): a manual clock does not wait for
  // another thread to advance it but jumps to the deadline at once when no
  // descriptor is ready.
  virtual int IdleUntil(pollfd* fds, int count, int64_t deadline_ms) {
    return PollUntil(fds, count, deadline_ms);
  }
};

double SecondsSinceMidnight(const DateTime& t);
uint32_t TicksSinceMidnight(const DateTime& t);

class SystemClock final : public Clock {
 public:
  DateTime Now() const override;
  int64_t MonotonicMs() const override;
  int PollUntil(pollfd* fds, int count, int64_t deadline_ms) const override;
};

// A clock that moves only when a test (or the event loop's idle wait)
// advances it. Safe to read and wait on from any thread; advancing it wakes
// every PollUntil whose deadline it reaches.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(DateTime start = {2026, 12, 23, 10, 0, 0, 0});
  DateTime Now() const override;
  int64_t MonotonicMs() const override;
  int PollUntil(pollfd* fds, int count, int64_t deadline_ms) const override;
  int IdleUntil(pollfd* fds, int count, int64_t deadline_ms) override;
  void Advance(int64_t ms);
  // Moves the monotonic time to `ms` when that lies ahead.
  void AdvanceTo(int64_t ms);
  void SetDateTime(const DateTime& t);

 private:
  void WakeWaitersLocked() const;

  mutable std::mutex mu_;
  mutable std::vector<int> waiters_;  // eventfds of the threads in PollUntil
  int64_t start_ms_of_day_ = 0;       // wall time of day at monotonic 0
  int start_days_ = 0;                // days since 1/1/1970 of that day
  int64_t mono_ms_ = 0;
};

}  // namespace orderkit::platform
