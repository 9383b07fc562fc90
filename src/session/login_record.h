#pragma once
// The record that logs us in at the ordering host.
#include <string>

#include "platform/clock.h"

namespace orderkit::session {

// Nine fields separated by "|": log-in name, program name, version, system,
// date mm/dd/yy, time hh:mm:ss (24-hour), dial string and two empty fields,
// ended by a line feed alone, as the host reads it.
std::string BuildLoginRecord(const std::string& login, const platform::DateTime& now,
                             const std::string& dial_string);

}  // namespace orderkit::session
