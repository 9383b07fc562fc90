#include "shell/load_settings.h"

#include <string>

#include "base/numbers.h"
#include "base/profile.h"
#include "base/program_files.h"
#include "platform/files.h"

namespace orderkit {

namespace {

int ReadColor(const char* key, const char* def) {
  std::string value;
  ReadProfile("Colors", key, def, value, kSettingsFile);
  return LeadingInt(value);
}

}  // namespace

std::string MissingSettingsText() {
  return std::string("Can't find ") + kSettingsFile + ". Can't Continue";
}

bool LoadSettings(forms::ScreenSettings& a, ProgramState& state) {
  {
    // Only a regular file counts: a directory, device or FIFO under the
    // name is no settings file (and is never waited on or read without end).
    std::string probe;
    if (platform::ReadRegularFile(kSettingsFile, probe) != platform::FileRead::kRead) return false;
  }
  state.DebugMode = kFalse;
  std::string debug;
  if (ReadProfile("ORDERKIT", "DEBUG", "0", debug, kSettingsFile) &&
      (debug == "Y" || debug == "y" || debug == "1"))
    state.DebugMode = kTrue;

  a.dialog_fore = ReadColor("Foreground", "0");
  a.dialog_back = ReadColor("Background", "7");
  a.button = ReadColor("Button Color", "7");
  a.textbox_fore = ReadColor("TextBox Foreground", "7");
  a.textbox_back = ReadColor("TextBox Background", "0");
  a.titlebar_fore = ReadColor("Titlebar Foreground", "7");
  a.titlebar_back = ReadColor("Titlebar Background", "0");
  a.desktop_fore = ReadColor("Desktop Foreground", "7");
  a.desktop_back = ReadColor("Desktop Background", "0");
  a.desktop_pattern = ReadColor("Desktop Pattern", "176");
  a.hotkey = ReadColor("Hotkey", "15");
  a.three_d = ReadColor("Three_d", "0");
  return true;
}

}  // namespace orderkit
