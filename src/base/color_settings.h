#pragma once
// Section "Colors" of TELVANE.INI, each the leading number of its value,
// with the values a missing key takes. The run time's screen settings are
// these plus what the forms derive from them.

namespace orderkit {

struct ColorSettings {
  int dialog_fore = 0, dialog_back = 7;    // "Foreground", "Background": dialogs
  int button = 7;                          // default background of command buttons
  int textbox_fore = 7, textbox_back = 0;  // defaults for new text boxes
  int titlebar_fore = 7, titlebar_back = 0;
  int desktop_fore = 7, desktop_back = 0;
  int desktop_pattern = 176;  // character code that fills the desktop
  int hotkey = 15;            // colour of access-key letters
  int three_d = 0;            // non-zero: shadows under forms and buttons
};

}  // namespace orderkit
