#pragma once
// The first phase of a run: TELVANE.INI must be there; it is read once,
// here, into the Settings main hands down, and the debug flag and the
// colour scheme are taken from it.
#include <string>

#include "base/settings.h"
#include "base/state.h"
#include "forms/runtime/runtime.h"
#include "platform/outcome.h"

namespace orderkit {

// The message when TELVANE.INI is missing.
std::string MissingSettingsText();

// Reads TELVANE.INI into `settings`, then sets DebugMode and the colour
// scheme (the run time's, which the caller hands it) from it. A failure
// when the program cannot go on, with the message to show before it ends
// (MissingSettingsText for a file that is not there; what failed, with the
// file's name, for one that is there but cannot be read).
platform::Outcome LoadSettings(Settings& settings, forms::ScreenSettings& scheme,
                               ProgramState& state);

}  // namespace orderkit
