/*
 * Checks one log-in line of nine fields split at "|" and returns either acceptance or the number
 * of the field at fault with a reason; field 0 stands for the shape of the whole record. The first
 * failure ends the check. User name, clock and exact dial command are compared only when the
 * expectation supplies them. Date and time must pass their range checks before they go into the
 * day arithmetic.
 */
#include "tools/modemsim/login_check.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace orderkit::modemsim {

namespace {

// Two digits at s[pos], pos+1.
bool TwoDigits(std::string_view s, size_t pos, int& v) {
  if (pos + 1 >= s.size() || !std::isdigit(static_cast<unsigned char>(s[pos])) ||
      !std::isdigit(static_cast<unsigned char>(s[pos + 1]))) {
    return false;
  }
  // v is written only on success; on failure the caller's value stays.
  v = (s[pos] - '0') * 10 + (s[pos + 1] - '0');
  return true;
}

// "nn<sep>nn<sep>nn".
bool Triple(std::string_view s, char sep, int& a, int& b, int& c) {
  // The length is tested first, so that s[2] and s[5] exist.
  return s.size() == 8 && s[2] == sep && s[5] == sep && TwoDigits(s, 0, a) && TwoDigits(s, 3, b) &&
         TwoDigits(s, 6, c);
}

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12, as it indexes the table; the caller checks the month before the day.
  return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 (civil calendar).
int64_t DayNumber(int y, int m, int d) {
  // January and February count as the end of the year before, which puts the leap day last in the
  // year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Months count from March as 0, and the fraction yields the days before each: April gives (153 +
  // 2) / 5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and the constant moves day 0 to 1970-01-01. That date gives era 4,
  // doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

int64_t Seconds(int y, int mo, int d, int h, int mi, int s) {
  return DayNumber(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    // Control bytes are spelled out so that a reason stays on one log line: a tab becomes \x09.
    if (c < 32 || c == 127) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

LoginVerdict Bad(int field, std::string reason) {
  return LoginVerdict{false, field, std::move(reason)};
}

}  // namespace

LoginVerdict CheckLoginRecord(std::string_view line, const LoginExpectation& expect) {
  if (!line.empty() && line.back() == '\r') {
    return Bad(0, "the record ends in CR LF; a line feed alone ends it");
  }
  std::vector<std::string_view> f;
  size_t start = 0;
  for (;;) {
    const size_t bar = line.find('|', start);
    if (bar == std::string_view::npos) {
      // The rest after the last bar is a field even when empty, so eight bars make nine fields and
      // an empty line makes one.
      f.push_back(line.substr(start));
      break;
    }
    f.push_back(line.substr(start, bar - start));
    start = bar + 1;
  }
  if (f.size() != 9) {
    return Bad(0, "the record has " + std::to_string(f.size()) + " fields, not 9: " + Quoted(line));
  }
  if (!expect.user.empty() && f[0] != expect.user) {
    return Bad(1, "log-in name " + Quoted(f[0]) + ", expected " + Quoted(expect.user));
  }
  static constexpr std::string_view kFixed[] = {"ordfast", "1.00", "DOS"};
  for (int i = 0; i < 3; ++i) {
    // f counts from 0 and the verdict from 1, so f[1] is reported as field 2.
    if (f[1 + i] != kFixed[i]) {
      return Bad(2 + i, "field " + std::to_string(2 + i) + " is " + Quoted(f[1 + i]) +
                            ", expected " + Quoted(kFixed[i]));
    }
  }
  int mo = 0, d = 0, yy = 0;
  if (!Triple(f[4], '/', mo, d, yy)) return Bad(5, "date " + Quoted(f[4]) + " is not mm/dd/yy");
  // Two-digit years run from 1980 to 2079: 79 is 2079 and 80 is 1980.
  const int year = yy < 80 ? 2000 + yy : 1900 + yy;
  if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(year, mo)) {
    return Bad(5, "date " + Quoted(f[4]) + " is no day of the calendar");
  }
  int h = 0, mi = 0, s = 0;
  if (!Triple(f[5], ':', h, mi, s)) return Bad(6, "time " + Quoted(f[5]) + " is not hh:mm:ss");
  if (h > 23 || mi > 59 || s > 59) return Bad(6, "time " + Quoted(f[5]) + " is no time of day");
  if (expect.clock_skew_s >= 0) {
    const auto& n = expect.now;
    const int64_t ours = Seconds(n.year, n.month, n.day, n.hour, n.minute, n.second);
    const int64_t theirs = Seconds(year, mo, d, h, mi, s);
    // Compares whole seconds, so 23:59:59 and 00:00:01 of the next day are 2 s apart. A negative
    // skew turns the comparison off.
    if (std::llabs(ours - theirs) > expect.clock_skew_s) {
      // Tell which of the two is off: the date when the days differ.
      const bool day_off = DayNumber(year, mo, d) != DayNumber(n.year, n.month, n.day);
      return Bad(day_off ? 5 : 6, "date and time " + std::string(f[4]) + " " + std::string(f[5]) +
                                      " are more than " + std::to_string(expect.clock_skew_s) +
                                      " s from the host's clock");
    }
  }
  if (expect.dial_command.empty()) {
    // Without a known dial command, the prefix in either case is enough, so "atdt555" passes.
    if (f[6].size() < 3 || !SameIgnoringCase(f[6].substr(0, 3), "ATD")) {
      return Bad(7, "dial string " + Quoted(f[6]) + " is no dial command");
    }
  } else if (!SameIgnoringCase(f[6], expect.dial_command)) {
    return Bad(7, "dial string " + Quoted(f[6]) + ", but the modem was dialed with " +
                      Quoted(expect.dial_command));
  }
  if (!f[7].empty()) return Bad(8, "field 8 is " + Quoted(f[7]) + ", expected empty");
  if (!f[8].empty()) return Bad(9, "field 9 is " + Quoted(f[8]) + ", expected empty");
  return LoginVerdict{true, 0, "accepted"};
}

}  // namespace orderkit::modemsim
