#include "platform/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>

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
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min,         tm.tm_sec,     static_cast<int>(ms / 10)};
}

int64_t SystemClock::MonotonicMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ManualClock::ManualClock(DateTime start) { SetDateTime(start); }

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
  if (ms > 0) mono_ms_ += ms;
}

void ManualClock::AdvanceTo(int64_t ms) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ms > mono_ms_) mono_ms_ = ms;
}

}  // namespace orderkit::platform
