#pragma once
// The first phase of a run: TELVANE.INI must be there; the debug flag and
// the colour scheme come from it.
#include <string>

#include "base/state.h"
#include "forms/runtime/runtime.h"

namespace orderkit {

// The message when TELVANE.INI is missing.
std::string MissingSettingsText();

// Checks that TELVANE.INI exists (false when not: the caller shows
// MissingSettingsText and ends the program), then loads DebugMode and the
// colour scheme (the run time's, which the caller hands it) into `scheme`.
bool LoadSettings(forms::ScreenSettings& scheme, ProgramState& state);

}  // namespace orderkit
