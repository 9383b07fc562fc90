#include "shell/load_settings.h"

#include <cstring>
#include <string>

#include "base/program_files.h"

namespace orderkit {

std::string MissingSettingsText() {
  return std::string("Can't find ") + kSettingsFile + ". Can't Continue";
}

bool LoadSettings(Settings& settings, forms::ScreenSettings& scheme, ProgramState& state,
                  std::string& failure) {
  // Only a regular file counts: a directory, device or FIFO under the name
  // is no settings file (and is never waited on or read without end).
  int error = 0;
  switch (ReadSettings(kSettingsFile, settings, error)) {
    case SettingsRead::kRead:
      break;
    case SettingsRead::kMissing:
      failure = MissingSettingsText();
      return false;
    case SettingsRead::kFailed:
      // There but unreadable (no permission, too many open files): saying
      // it is missing would send the user looking for a file that is there.
      failure = std::string("Can't read ") + kSettingsFile + ": " + std::strerror(error) +
                ". Can't Continue";
      return false;
  }
  state.DebugMode = settings.debug ? kTrue : kFalse;

  static_cast<ColorSettings&>(scheme) = settings.colors;
  return true;
}

}  // namespace orderkit
