#include "session/dial_string.h"

#include "base/numbers.h"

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

std::string BuildDialString(const CallSettings& call, const TelephoneSettings& telephone) {
  if (!call.phone_number || call.phone_number->empty()) return "";
  // Dialing defaults to tone and the toll-free "1", unlike the telephone
  // setup, which shows its design for an absent key.
  return ComposeDialString(*call.phone_number, telephone.dial_type.value_or("1"),
                           telephone.toll_free_prefix.value_or(""),
                           telephone.require_one.value_or("1"));
}

int DialWaitSeconds(const std::string& wait_field) {
  const int seconds = LeadingInt(wait_field);
  return seconds <= 30 ? 45 : seconds;
}

int DialAttemptCount(const std::string& attempts_field) {
  const int attempts = LeadingInt(attempts_field);
  return attempts <= 0 ? 3 : attempts;
}

}  // namespace orderkit::session
