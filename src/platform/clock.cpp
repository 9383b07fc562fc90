#include "platform/clock.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>

#include "platform/unique_fd.h"

namespace orderkit::platform {

namespace {

// Days since 1970-01-01 of a civil date, and back (Howard Hinnant's algorithms).
int DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int z, int& y, int& m, int& d) {
  z += 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

}  // namespace

double SecondsSinceMidnight(const DateTime& t) {
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
}

uint32_t TicksSinceMidnight(const DateTime& t) {
  return static_cast<uint32_t>(SecondsSinceMidnight(t) * 18.2);
}

uint32_t Clock::BiosTicks() const { return TicksSinceMidnight(Now()); }

double Clock::SecondsSinceMidnight() const { return platform::SecondsSinceMidnight(Now()); }

DateTime SystemClock::Now() const {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&secs, &tm);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return DateTime{
      tm.tm_year + 1900,        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
      static_cast<int>(ms / 10)};
}

int64_t SystemClock::MonotonicMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int SystemClock::PollUntil(pollfd* fds, int count, int64_t deadline_ms) const {
  for (;;) {
    int timeout = -1;
    if (deadline_ms != kNoDeadline) {
      const int64_t left = deadline_ms - MonotonicMs();
      timeout = static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
    // poll may return a little before the millisecond clock has turned.
    if (ready == 0 && timeout > 0 && MonotonicMs() < deadline_ms) continue;
    return ready;
  }
}

ManualClock::ManualClock(DateTime start) { SetDateTime(start); }

int ManualClock::PollUntil(pollfd* fds, int count, int64_t deadline_ms) const {
  UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake.Valid()) return -1;
  std::vector<pollfd> all(fds, fds + count);
  all.push_back({wake.Get(), POLLIN, 0});
  {
    // Registered before the clock is read, so an advance in between is seen.
    std::lock_guard<std::mutex> lock(mu_);
    waiters_.push_back(wake.Get());
  }
  int ready = 0;
  for (;;) {
    const int timeout = MonotonicMs() >= deadline_ms ? 0 : -1;
    ready = ::poll(all.data(), all.size(), timeout);
    if (ready < 0) break;
    if (all.back().revents != 0) {
      uint64_t v = 0;
      [[maybe_unused]] ssize_t n = ::read(wake.Get(), &v, sizeof v);
      --ready;
    }
    if (ready > 0 || timeout == 0) break;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase(waiters_, wake.Get());
  }
  for (int i = 0; i < count; ++i) fds[i].revents = all[i].revents;
  return ready;
}

int ManualClock::IdleUntil(pollfd* fds, int count, int64_t deadline_ms) {
  if (deadline_ms == kNoDeadline) return PollUntil(fds, count, deadline_ms);
  const int ready = ::poll(fds, static_cast<nfds_t>(count), 0);
  if (ready != 0) return ready;
  AdvanceTo(deadline_ms);
  return 0;
}

void ManualClock::WakeWaitersLocked() const {
  const uint64_t one = 1;
  for (int fd : waiters_) {
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
  }
}

void ManualClock::SetDateTime(const DateTime& t) {
  std::lock_guard<std::mutex> lock(mu_);
  start_days_ = DaysFromCivil(t.year, t.month, t.day);
  start_ms_of_day_ =
      ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.hundredths * 10 - mono_ms_;
}

DateTime ManualClock::Now() const {
  std::lock_guard<std::mutex> lock(mu_);
  int64_t ms = start_ms_of_day_ + mono_ms_;
  int64_t days = start_days_ + ms / 86400000;
  ms %= 86400000;
  if (ms < 0) {
    ms += 86400000;
    --days;
  }
  DateTime t;
  CivilFromDays(static_cast<int>(days), t.year, t.month, t.day);
  t.hour = static_cast<int>(ms / 3600000);
  t.minute = static_cast<int>(ms / 60000 % 60);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.hundredths = static_cast<int>(ms / 10 % 100);
  return t;
}

int64_t ManualClock::MonotonicMs() const {
  std::lock_guard<std::mutex> lock(mu_);
  return mono_ms_;
}

void ManualClock::Advance(int64_t ms) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ms > 0) {
    mono_ms_ += ms;
    WakeWaitersLocked();
  }
}

void ManualClock::AdvanceTo(int64_t ms) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ms > mono_ms_) {
    mono_ms_ = ms;
    WakeWaitersLocked();
  }
}

}  // namespace orderkit::platform
