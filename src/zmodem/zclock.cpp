#include "zmodem/zclock.h"

#include <algorithm>
#include <cmath>

namespace orderkit::zmodem {

namespace {
constexpr float kTicksPerClockSecond = 18.21f;
}  // namespace

const float kClockSecondsPerDay = 86400.0f * 18.2f / kTicksPerClockSecond;

float ClockSeconds(const platform::Clock& clock) {
  return static_cast<float>(clock.BiosTicks()) / kTicksPerClockSecond;
}

bool TimeElapsedAt(float start, float limit, float now, float day) {
  if (start + limit < day) return now - start >= limit;
  if (start < now && now < day) return false;
  return now - start + day >= limit;
}

bool TimeElapsed(const platform::Clock& clock, float start, float limit) {
  return TimeElapsedAt(start, limit, ClockSeconds(clock), kClockSecondsPerDay);
}

int64_t NextLookMs(const platform::Clock& clock, float start, float limit, int64_t max_slice_ms) {
  const float now = ClockSeconds(clock);
  float passed = now - start;
  if (passed < 0) passed += kClockSecondsPerDay;
  const float left = std::max(0.0f, limit - passed);
  // A clock second is 18.21 ticks of 1/18.2 s, and the tick count only
  // moves in whole ticks: allow one tick more.
  const int64_t left_ms =
      static_cast<int64_t>(std::ceil(left * 1000.0f * kTicksPerClockSecond / 18.2f)) + 55;
  return clock.MonotonicMs() + std::clamp<int64_t>(left_ms, 1, max_slice_ms);
}

}  // namespace orderkit::zmodem
