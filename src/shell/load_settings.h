#pragma once
// The first phase of a run: TELVANE.INI must be there; the debug flag and
// the colour scheme come from it.
#include <string>

#include "base/state.h"

namespace orderkit {

// Screen-wide appearance read by LoadSettings for the forms layer.
struct ScreenAppearance {
  int titlebar_fore = 7, titlebar_back = 0;
  int desktop_fore = 7, desktop_back = 0, desktop_pattern = 176;
  int hotkey = 15, three_d = 0;
  int fore = 0, back = 7, button = 7;
  int textbox_fore = 7, textbox_back = 0;
};

// The message when TELVANE.INI is missing.
std::string MissingSettingsText();

// Checks that TELVANE.INI exists (false when not: the caller shows
// MissingSettingsText and ends the program), then loads DebugMode and the
// colour scheme into `appearance`.
bool LoadSettings(ScreenAppearance& appearance, ProgramState& state);

}  // namespace orderkit
