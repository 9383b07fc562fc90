#pragma once
// The modem's dial command from the telephone settings.
#include <string>

#include "base/settings.h"

namespace orderkit::session {

// "ATDT" for tone (dial type exactly "1"), else "ATDP"; then the outside-line
// prefix and a pause; with the toll-free rule ("1") the number's leading
// pauses come before the "1" that is dialed in front of the number.
std::string ComposeDialString(const std::string& phone_number, const std::string& dial_type,
                              const std::string& prefix, const std::string& require_one);

// The dial string from the settings, or "" when no phone number is
// configured (neither section "ORDERKIT" nor "Defaults" has one, or it is
// empty).
std::string BuildDialString(const CallSettings& call, const TelephoneSettings& telephone);

// Seconds to wait for the result of the dial command (field 7).
int DialWaitSeconds(const std::string& wait_field);
// Dial attempts (field 8).
int DialAttemptCount(const std::string& attempts_field);

// Result codes after the dial command, in order of precedence.
inline constexpr int kResultCodeCount = 6;
inline constexpr const char* kResultCodes[kResultCodeCount] = {
    "CONNECT", "NO CARRIER", "NO DIALTONE", "BUSY", "ERROR", "VOICE"};
enum DialResult { kNoResult = 0, kConnect, kNoCarrier, kNoDialtone, kBusy, kError, kVoice };

}  // namespace orderkit::session
