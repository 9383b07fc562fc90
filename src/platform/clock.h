#pragma once
// Time of day, date and the PC clock tick count, behind one interface so
// every wait and time-out can run on a manual clock in tests.
#include <cstdint>
#include <mutex>

namespace orderkit::platform {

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
};

double SecondsSinceMidnight(const DateTime& t);
uint32_t TicksSinceMidnight(const DateTime& t);

class SystemClock final : public Clock {
 public:
  DateTime Now() const override;
  int64_t MonotonicMs() const override;
};

// A clock that moves only when a test (or an idle wait on the in-memory
// screen) advances it. Safe to read from the serial I/O thread.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(DateTime start = {2026, 12, 23, 10, 0, 0, 0});
  DateTime Now() const override;
  int64_t MonotonicMs() const override;
  void Advance(int64_t ms);
  // Moves the monotonic time to `ms` when that lies ahead.
  void AdvanceTo(int64_t ms);
  void SetDateTime(const DateTime& t);

 private:
  mutable std::mutex mu_;
  int64_t start_ms_of_day_ = 0;  // wall time of day at monotonic 0
  int start_days_ = 0;           // days since 1/1/1970 of that day
  int64_t mono_ms_ = 0;
};

}  // namespace orderkit::platform
