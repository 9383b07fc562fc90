#pragma once
// The seam between waiting code (line I/O, the ZMODEM sender, the dialers)
// and the forms run time's event loop. Waiting code never spins: it asks
// the pump to block until something happens or its deadline comes.
#include <cstdint>

namespace orderkit::platform {

// Wakes a blocked event loop from another thread (the serial I/O thread).
class Waker {
 public:
  virtual ~Waker() = default;
  virtual void Wake() = 0;
};

class EventPump {
 public:
  virtual ~EventPump() = default;
  // Runs everything pending (input, due timers) and returns at once.
  virtual void DoEvents() = 0;
  // Blocks until input arrives, a timer is due, a Waker fires or the
  // monotonic time (Clock::MonotonicMs) reaches deadline_ms; then runs what
  // is pending, like DoEvents. With a manual clock an idle wait moves the
  // clock forward to the earlier of the next timer and the deadline.
  virtual void WaitEvents(int64_t deadline_ms) = 0;
  // The same wait, ended also when `fd` polls readable (a child's pidfd).
  // A pump that cannot watch descriptors waits as WaitEvents does; the
  // caller looks at the descriptor after every return either way.
  virtual void WaitEventsOrReadable(int fd, int64_t deadline_ms) {
    static_cast<void>(fd);
    WaitEvents(deadline_ms);
  }
};

}  // namespace orderkit::platform
