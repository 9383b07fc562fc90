#include "session/login_record.h"

#include <gtest/gtest.h>

namespace orderkit::session {
namespace {

TEST(LoginRecord, MatchesTheHostsFormatByteForByte) {
  const platform::DateTime when{1996, 3, 7, 14, 5, 9, 50};
  EXPECT_EQ(BuildLoginRecord("abc", when, "ATDT,8005551234"),
            "abc|ordfast|1.00|DOS|03/07/96|14:05:09|ATDT,8005551234||\n");
}

TEST(LoginRecord, TwoDigitFieldsAtTheEdgesOfTheDay) {
  EXPECT_EQ(BuildLoginRecord("", {2026, 12, 31, 23, 59, 59, 99}, ""),
            "|ordfast|1.00|DOS|12/31/26|23:59:59|||\n");
  EXPECT_EQ(BuildLoginRecord("x", {2000, 1, 1, 0, 0, 0, 0}, "ATDP,1"),
            "x|ordfast|1.00|DOS|01/01/00|00:00:00|ATDP,1||\n");
}

}  // namespace
}  // namespace orderkit::session
