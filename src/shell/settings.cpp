#include "shell/settings.h"

#include <fstream>

#include "platform/files.h"
#include "shell/message_sink.h"
#include "shell/numbers.h"
#include "shell/profile.h"
#include "shell/state.h"

namespace orderkit {

namespace {

int ReadColor(const char* key, const char* def) {
  std::string value;
  ReadProfile("Colors", key, def, value, kSettingsFile);
  return LeadingInt(value);
}

}  // namespace

bool LoadSettings(ScreenAppearance& a) {
  {
    std::ifstream probe(platform::ResolvePath(kSettingsFile), std::ios::binary);
    if (!probe) {
      ShowMessage(std::string("Can't find ") + kSettingsFile + ". Can't Continue");
      return false;
    }
  }
  State().DebugMode = kFalse;
  std::string debug;
  if (ReadProfile("ORDERKIT", "DEBUG", "0", debug, kSettingsFile) &&
      (debug == "Y" || debug == "y" || debug == "1"))
    State().DebugMode = kTrue;

  a.fore = ReadColor("Foreground", "0");
  a.back = ReadColor("Background", "7");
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

std::string DigitsOnly(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

bool ReadSetting(const std::string& section, const std::string& key, const std::string& def,
                 std::string& value) {
  if (ReadProfile(section, key, def, value, kSettingsFile)) return true;
  return ReadProfile("Defaults", key, def, value, kSettingsFile);
}

std::string SerialDevicePath(int port) {
  std::string value;
  const std::string n = std::to_string(port);
  ReadProfile("Ports", "COM" + n, "/dev/ttyS" + std::to_string(port - 1), value, kSettingsFile);
  return value;
}

std::string SerialLockFolder() {
  std::string value;
  ReadProfile("Ports", "Lock Folder", "", value, kSettingsFile);
  return value;
}

std::string PrinterDevicePath(int printer) {
  std::string value;
  const std::string n = std::to_string(printer);
  ReadProfile("Printers", "LPT" + n, "/dev/lp" + std::to_string(printer - 1), value,
              kSettingsFile);
  return value;
}

}  // namespace orderkit
