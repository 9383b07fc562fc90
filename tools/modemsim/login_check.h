#pragma once
// The ordering host's check of a log-in record: nine fields separated by
// "|" ending in a line feed alone:
//   name|ordfast|1.00|DOS|mm/dd/yy|hh:mm:ss|dial command||
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace orderkit::modemsim {

struct LoginExpectation {
  std::string user;            // empty: any name, also an empty one
  std::string dial_command;    // what the modem was dialed with; empty: any "ATD..." text
  platform::DateTime now;      // the host's date and time
  int64_t clock_skew_s = 600;  // date and time at most this far from `now` (-1: not compared)
};

struct LoginVerdict {
  bool ok = false;
  int field = 0;       // 1 to 9: the first bad field; 0: the record as a whole
  std::string reason;  // for the host's log
};

// `line` is the record without its final line feed.
LoginVerdict CheckLoginRecord(std::string_view line, const LoginExpectation& expect);

}  // namespace orderkit::modemsim
