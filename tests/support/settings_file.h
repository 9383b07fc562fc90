#pragma once
// The settings a test's pieces are built with: TELVANE.INI of the current
// folder read now, as main reads it once at start (every default when the
// file is not there). A test that rewrites the file reads it again.
#include <string>

#include "base/program_files.h"
#include "base/settings.h"

namespace orderkit::testing {

inline Settings SettingsOfFile(const std::string& file = kSettingsFile) {
  Settings settings;
  [[maybe_unused]] const platform::Outcome read = ReadSettings(file, settings);
  return settings;
}

}  // namespace orderkit::testing
