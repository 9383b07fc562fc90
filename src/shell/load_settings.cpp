#include "shell/load_settings.h"

#include <string>

#include "base/program_files.h"

namespace orderkit {

std::string MissingSettingsText() {
  return std::string("Can't find ") + kSettingsFile + ". Can't Continue";
}

platform::Outcome LoadSettings(Settings& settings, forms::ScreenSettings& scheme,
                               ProgramState& state) {
  // Only a regular file counts: a directory, device or FIFO under the name
  // is no settings file (and is never waited on or read without end).
  if (platform::Outcome read = ReadSettings(kSettingsFile, settings); !read) return read;
  state.DebugMode = settings.debug ? kTrue : kFalse;

  static_cast<ColorSettings&>(scheme) = settings.colors;
  return {};
}

}  // namespace orderkit
