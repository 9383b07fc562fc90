#include "session/login_record.h"

#include <cstdio>

namespace orderkit::session {

std::string BuildLoginRecord(const std::string& login, const platform::DateTime& now,
                             const std::string& dial_string) {
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", now.month % 100, now.day % 100,
                now.year % 100);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour % 100, now.minute % 100,
                now.second % 100);
  return login + "|ordfast|1.00|DOS|" + date + "|" + time + "|" + dial_string + "||\n";
}

}  // namespace orderkit::session
