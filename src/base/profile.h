#pragma once
// Access to the program's INI-style files (TELVANE.INI, TELVDLG.DAT). Every
// caller names file, section and key; nothing is cached. A failed write is
// returned with the text the user is to be shown; the caller shows it.
#include <string>

namespace orderkit {

// Finds key in section; on a miss value takes `def`. Returns whether found.
bool ReadProfile(const std::string& section, const std::string& key, const std::string& def,
                 std::string& value, const std::string& file);

// The outcome of a write: true when stored; otherwise `failure` holds the
// message for the user ("Bad error..couldn't open TELVDLG.DAT").
struct [[nodiscard]] ProfileWrite {
  bool ok = true;
  std::string failure;
  explicit operator bool() const { return ok; }
};

// Stores value under key in section, creating the file, section or entry.
ProfileWrite WriteProfile(const std::string& section, const std::string& key,
                          const std::string& value, const std::string& file);

}  // namespace orderkit
