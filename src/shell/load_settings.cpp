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

  const ColorSettings& c = settings.colors;
  scheme.dialog_fore = c.foreground;
  scheme.dialog_back = c.background;
  scheme.button = c.button;
  scheme.textbox_fore = c.textbox_fore;
  scheme.textbox_back = c.textbox_back;
  scheme.titlebar_fore = c.titlebar_fore;
  scheme.titlebar_back = c.titlebar_back;
  scheme.desktop_fore = c.desktop_fore;
  scheme.desktop_back = c.desktop_back;
  scheme.desktop_pattern = c.desktop_pattern;
  scheme.hotkey = c.hotkey;
  scheme.three_d = c.three_d;
  return {};
}

}  // namespace orderkit
