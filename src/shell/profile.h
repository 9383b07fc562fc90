#pragma once
// Access to the program's INI-style files (TELVANE.INI, TELVDLG.DAT). Every
// caller names file, section and key; nothing is cached.
#include <string>

namespace orderkit {

// Finds key in section; on a miss value takes `def`. Returns whether found.
bool ReadProfile(const std::string& section, const std::string& key, const std::string& def,
                 std::string& value, const std::string& file);

// Stores value under key in section, creating the file, section or entry.
// Failures are shown through the message sink and return false.
bool WriteProfile(const std::string& section, const std::string& key, const std::string& value,
                  const std::string& file);

}  // namespace orderkit
