// The transfer clock's midnight rule, date conversion and the ZFILE data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "zmodem/file_info.h"
#include "zmodem/zclock.h"

namespace orderkit::zmodem {
namespace {

TEST(TimeElapsed, MidnightRule) {
  struct Case {
    float start, limit, now;
    bool elapsed;
  } cases[] = {
      {100, 10, 109.9f, false},  {100, 10, 110, true},    {100, 10, 50, false},
      {86395, 10, 86399, false}, {86395, 10, 3, false},   {86395, 10, 5, true},
      {86395, 10, 86394, true},  // before the start: taken as the next day
      {86390, 10, 86399, false}, {86390, 10, 0.5f, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeElapsedAt(c.start, c.limit, c.now), c.elapsed)
        << "start " << c.start << " limit " << c.limit << " now " << c.now;
  }
}

TEST(ClockSeconds, TicksOver1821OnTheManualClock) {
  platform::ManualClock clock({2026, 12, 23, 10, 0, 0, 0});
  const float at10 = ClockSeconds(clock);
  EXPECT_NEAR(at10, 36000 * 18.2 / 18.21, 0.1);
  EXPECT_FALSE(TimeElapsed(clock, at10, 10));
  clock.Advance(9900);
  EXPECT_FALSE(TimeElapsed(clock, at10, 10));
  clock.Advance(200);
  EXPECT_TRUE(TimeElapsed(clock, at10, 10));
}

TEST(ClockSeconds, WaitBegunJustBeforeMidnightEndsAfterTenSeconds) {
  platform::ManualClock clock({2026, 12, 23, 23, 59, 55, 0});
  const float start = ClockSeconds(clock);
  clock.Advance(8000);  // 00:00:03 the next day
  EXPECT_FALSE(TimeElapsed(clock, start, 10));
  clock.Advance(4000);
  EXPECT_TRUE(TimeElapsed(clock, start, 10));
}

TEST(NextLook, ReachesTheExpiryAndNoFurther) {
  platform::ManualClock clock;
  const float start = ClockSeconds(clock);
  int looks = 0;
  while (!TimeElapsed(clock, start, 10)) {
    const int64_t next = NextLookMs(clock, start, 10, 250);
    ASSERT_GT(next, clock.MonotonicMs());
    ASSERT_LE(next - clock.MonotonicMs(), 250);
    clock.AdvanceTo(next);
    ASSERT_LT(++looks, 60);
  }
  EXPECT_LE(clock.MonotonicMs(), 10100);
}

TEST(DateConversion, Table) {
  struct Case {
    int month, day, yy, hour, minute, second;
    uint32_t seconds;
  } cases[] = {
      {1, 1, 70, 0, 0, 0, 0},
      {5, 20, 96, 14, 30, 0, 832602600},
      {2, 29, 96, 0, 0, 0, 825552000},
      {3, 1, 96, 0, 0, 0, 825638400},
      {1, 1, 0, 0, 0, 0, 946684800},      // 2000
      {12, 31, 69, 23, 59, 59, 0},        // 2069: beyond 32 bits
      {1, 19, 38, 3, 14, 7, 2147483647},  // the last second that fits
      {1, 19, 38, 3, 14, 8, 0},
      {2, 29, 97, 0, 0, 0, 0},  // no such day
      {13, 1, 96, 0, 0, 0, 0},
      {1, 1, 96, 24, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZDateSeconds(c.month, c.day, c.yy, c.hour, c.minute, c.second), c.seconds)
        << c.month << "/" << c.day << "/" << c.yy << " " << c.hour << ":" << c.minute << ":"
        << c.second;
  }
}

TEST(DateConversion, FileTimeIsLocalTimeCountedAsSeconds) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "EST5", 1);
  tzset();
  // 1996-05-20 19:30:00 UTC is 14:30:00 in EST.
  EXPECT_EQ(ZDateSecondsOfFileTime(832620600), 832602600u);
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(FileInfo, OrderFileExample) {
  const std::string info = FileInfoSubpacket("ORDER.DAT", 1234, 832602600, 1, 1234);
  EXPECT_EQ(info, std::string("order.dat\0"
                              "1234 6150100750 0 0 1 1234 0\0",
                              39));
}

TEST(FileInfo, ZeroTimeAndBatchTotals) {
  const std::string info = FileInfoSubpacket("b", 0, 0, 3, 4000000000ULL);
  EXPECT_EQ(info, std::string("b\0"
                              "0 0 0 0 3 4000000000 0\0",
                              25));
}

}  // namespace
}  // namespace orderkit::zmodem
