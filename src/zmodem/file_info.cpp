#include "zmodem/file_info.h"

#include <cstdio>
#include <ctime>

namespace orderkit::zmodem {

namespace {

bool LeapYear(int year) { return year % 4 == 0; }

int DaysInMonth(int month, int year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

uint32_t ZDateSeconds(int month, int day, int two_digit_year, int hour, int minute, int second) {
  if (two_digit_year < 0 || two_digit_year > 99 || month < 1 || month > 12) return 0;
  const int year = two_digit_year < 70 ? 2000 + two_digit_year : 1900 + two_digit_year;
  if (day < 1 || day > DaysInMonth(month, year)) return 0;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return 0;
  int64_t days = 0;
  for (int y = 1970; y < year; ++y) days += LeapYear(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += DaysInMonth(m, year);
  days += day - 1;
  const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  if (seconds > INT32_MAX) return 0;
  return static_cast<uint32_t>(seconds);
}

uint32_t ZDateSecondsOfFileTime(int64_t unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  // Only the two-digit year travels, as with the file system's own dates.
  if (tm.tm_year < 0) return 0;
  return ZDateSeconds(tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, tm.tm_hour, tm.tm_min,
                      tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

std::string ZLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string FileInfoSubpacket(const std::string& name, uint32_t length, uint32_t mtime,
                              uint32_t files_remaining, uint64_t bytes_remaining) {
  char octal[16];
  std::snprintf(octal, sizeof octal, "%o", mtime);
  std::string out = ZLower(name);
  out.push_back('\0');
  out += std::to_string(length) + ' ' + octal + " 0 0 " + std::to_string(files_remaining) + ' ' +
         std::to_string(bytes_remaining) + " 0";
  out.push_back('\0');
  return out;
}

}  // namespace orderkit::zmodem
