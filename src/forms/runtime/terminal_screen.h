#pragma once
// The terminal screen on ncursesw: UTF-8 output of our PC character set
// texts through the CP437 table (line-drawing or ASCII fall-backs when the
// locale is not UTF-8), 16 colours (bright as bold where there are 8),
// mouse clicks, resize as an event. Opening it adds the terminal's restore
// to the last cleanup (platform/cleanup.h), so the terminal comes back on
// every way out, signals included, once the program has installed its
// handlers (platform/termination.h).
#include <memory>
#include <string>

#include "forms/runtime/screen.h"
#include "platform/outcome.h"

namespace orderkit::forms {

// Opens the terminal on standard input and output; fails, saying why, when
// there is no usable terminal.
platform::OutcomeOf<std::unique_ptr<Screen>> OpenTerminalScreen();

// Puts the terminal back to how it was found; safe to call more than once.
void RestoreTerminal();

}  // namespace orderkit::forms
