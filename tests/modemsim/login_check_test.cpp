#include "tools/modemsim/login_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orderkit::modemsim {
namespace {

// The record of Login1 abc on 7 March 1996 at 14:05:09, dialing ATDT,8005551234.
const char kGood[] = "abc|ordfast|1.00|DOS|03/07/96|14:05:09|ATDT,8005551234||";

LoginExpectation Expect() {
  LoginExpectation e;
  e.user = "abc";
  e.dial_command = "ATDT,8005551234";
  e.now = platform::DateTime{1996, 3, 7, 14, 5, 30, 0};
  e.clock_skew_s = 600;
  return e;
}

TEST(LoginCheck, AcceptsTheGoodRecord) {
  const LoginVerdict v = CheckLoginRecord(kGood, Expect());
  EXPECT_TRUE(v.ok) << v.reason;
}

struct BadCase {
  std::string record;
  int field;
};

TEST(LoginCheck, NamesTheFirstBadField) {
  const std::vector<BadCase> cases = {
      {std::string(kGood) + "\r", 0},
      {"abc|ordfast|1.00|DOS|03/07/96|14:05:09|ATDT,8005551234|", 0},
      {"abc|ordfast|1.00|DOS|03/07/96|14:05:09|ATDT,8005551234|||", 0},
      {"", 0},
      {"abd|ordfast|1.00|DOS|03/07/96|14:05:09|ATDT,8005551234||", 1},
      {"|ordfast|1.00|DOS|03/07/96|14:05:09|ATDT,8005551234||", 1},
      {"abc|ordfst|1.00|DOS|03/07/96|14:05:09|ATDT,8005551234||", 2},
      {"abc|ordfast|1.0|DOS|03/07/96|14:05:09|ATDT,8005551234||", 3},
      {"abc|ordfast|1.00|dos|03/07/96|14:05:09|ATDT,8005551234||", 4},
      {"abc|ordfast|1.00|DOS|3/7/96|14:05:09|ATDT,8005551234||", 5},
      {"abc|ordfast|1.00|DOS|13/07/96|14:05:09|ATDT,8005551234||", 5},
      {"abc|ordfast|1.00|DOS|02/30/96|14:05:09|ATDT,8005551234||", 5},
      {"abc|ordfast|1.00|DOS|07/03/96|14:05:09|ATDT,8005551234||", 5},  // day and month swapped
      {"abc|ordfast|1.00|DOS|03/07/1996|14:05:09|ATDT,8005551234||", 5},
      {"abc|ordfast|1.00|DOS|03/07/96|14:5:09|ATDT,8005551234||", 6},
      {"abc|ordfast|1.00|DOS|03/07/96|24:05:09|ATDT,8005551234||", 6},
      {"abc|ordfast|1.00|DOS|03/07/96|02:05:09|ATDT,8005551234||", 6},  // 12-hour clock
      {"abc|ordfast|1.00|DOS|03/07/96|14:05:09|ATDT,8005551235||", 7},
      {"abc|ordfast|1.00|DOS|03/07/96|14:05:09|||", 7},
      {"abc|ordfast|1.00|DOS|03/07/96|14:05:09|ATDT,8005551234|x|", 8},
      {"abc|ordfast|1.00|DOS|03/07/96|14:05:09|ATDT,8005551234| |", 8},
      {"abc|ordfast|1.00|DOS|03/07/96|14:05:09|ATDT,8005551234||x", 9},
  };
  for (const auto& c : cases) {
    const LoginVerdict v = CheckLoginRecord(c.record, Expect());
    EXPECT_FALSE(v.ok) << "record \"" << c.record << "\" was accepted";
    EXPECT_EQ(v.field, c.field) << "record \"" << c.record << "\": " << v.reason;
  }
}

TEST(LoginCheck, WithoutExpectationsAnyNameAndAnyDialCommandPass) {
  LoginExpectation e;
  e.now = platform::DateTime{1996, 3, 7, 14, 5, 9, 0};
  EXPECT_TRUE(CheckLoginRecord("|ordfast|1.00|DOS|03/07/96|14:05:09|atdp,5551234||", e).ok);
  const LoginVerdict v = CheckLoginRecord("x|ordfast|1.00|DOS|03/07/96|14:05:09|5551234||", e);
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(v.field, 7);
}

TEST(LoginCheck, ClockComparisonCanBeTurnedOffAndSpansMidnight) {
  LoginExpectation e = Expect();
  e.now = platform::DateTime{2026, 12, 23, 10, 0, 0, 0};
  EXPECT_FALSE(CheckLoginRecord(kGood, e).ok);
  e.clock_skew_s = -1;
  EXPECT_TRUE(CheckLoginRecord(kGood, e).ok);
  e.clock_skew_s = 600;
  e.now = platform::DateTime{1996, 3, 8, 0, 0, 30, 0};
  EXPECT_TRUE(CheckLoginRecord("abc|ordfast|1.00|DOS|03/07/96|23:59:50|ATDT,8005551234||", e).ok);
}

}  // namespace
}  // namespace orderkit::modemsim
