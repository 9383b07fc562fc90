#include "session/dial_string.h"

#include "base/numbers.h"
#include "base/profile.h"

namespace orderkit::session {

std::string ComposeDialString(const std::string& phone_number, const std::string& dial_type,
                              const std::string& prefix, const std::string& require_one) {
  std::string dial = dial_type == "1" ? "ATDT" : "ATDP";
  dial += prefix;
  dial += ',';
  size_t rest = 0;
  if (require_one == "1") {
    while (rest < phone_number.size() && phone_number[rest] == ',') {
      dial += ',';
      ++rest;
    }
    dial += '1';
  }
  dial += phone_number.substr(rest);
  return dial;
}

std::string BuildDialString(const std::string& settings_file) {
  std::string number;
  if (!ReadProfile("ORDERKIT", "Phone_number", "", number, settings_file) &&
      !ReadProfile("Defaults", "Phone_number", "", number, settings_file)) {
    return "";
  }
  if (number.empty()) return "";
  std::string dial_type, prefix, require_one;
  ReadProfile("Modem", "Dial Type", "1", dial_type, settings_file);
  ReadProfile("Modem", "Toll-Free Dialing Prefix", "", prefix, settings_file);
  ReadProfile("Modem", "Require 1 before 800", "1", require_one, settings_file);
  return ComposeDialString(number, dial_type, prefix, require_one);
}

int DialWaitSeconds(const std::string& field7) {
  const int seconds = LeadingInt(field7);
  return seconds <= 30 ? 45 : seconds;
}

int DialAttemptCount(const std::string& field8) {
  const int attempts = LeadingInt(field8);
  return attempts <= 0 ? 3 : attempts;
}

}  // namespace orderkit::session
