#pragma once
// Start-up configuration from TELVANE.INI and the small helpers around it.
#include <string>

namespace orderkit {

inline constexpr char kSettingsFile[] = "TELVANE.INI";
inline constexpr char kOrderFile[] = "TELVDLG.DAT";

// Screen-wide appearance read by LoadSettings for the forms layer.
struct ScreenAppearance {
  int titlebar_fore = 7, titlebar_back = 0;
  int desktop_fore = 7, desktop_back = 0, desktop_pattern = 176;
  int hotkey = 15, three_d = 0;
  int fore = 0, back = 7, button = 7;
  int textbox_fore = 7, textbox_back = 0;
};

// Checks that TELVANE.INI exists (false after showing the message: the
// caller ends the program), then loads DebugMode and the colour scheme into
// the kept colours and `appearance`.
bool LoadSettings(ScreenAppearance& appearance);

// The digits of a text, in order; everything else dropped.
std::string DigitsOnly(const std::string& text);

// A key from `section`, else from section "Defaults", else `def`.
// Returns whether either section had it.
bool ReadSetting(const std::string& section, const std::string& key, const std::string& def,
                 std::string& value);

// Device paths of the serial and printer ports: sections "Ports" (COM1 to
// COM4, default /dev/ttyS0..3) and "Printers" (LPT1 to LPT3, /dev/lp0..2).
std::string SerialDevicePath(int port);
// The folder of the serial ports' lock files: key "Lock Folder" of section
// "Ports"; "" (the default) means the system's.
std::string SerialLockFolder();
std::string PrinterDevicePath(int printer);

}  // namespace orderkit
