#pragma once
// The clock every transfer time-out runs on: seconds since midnight derived
// from the PC tick count, with the deadline rule that survives midnight.
#include <cstdint>

#include "platform/clock.h"

namespace orderkit::zmodem {

// Time of day in seconds: clock ticks since midnight divided by 18.21.
float ClockSeconds(const platform::Clock& clock);

// ClockSeconds at the end of a day. Ticks over 18.21 never reach 86400, so
// the midnight rule must wrap here or a wait begun in the last minute of a
// day would last until the next evening.
extern const float kClockSecondsPerDay;

// Whether `limit` seconds have passed since `start`, both ClockSeconds values.
bool TimeElapsed(const platform::Clock& clock, float start, float limit);
// The same rule for a given `now`, on a clock whose day is `day` long.
bool TimeElapsedAt(float start, float limit, float now, float day = 86400.0f);

// Monotonic milliseconds at which a wait that started at `start` with
// `limit` should look again: the expected expiry, but no further ahead than
// `max_slice_ms`, so a jump of the wall clock cannot stretch a wait.
int64_t NextLookMs(const platform::Clock& clock, float start, float limit, int64_t max_slice_ms);

}  // namespace orderkit::zmodem
