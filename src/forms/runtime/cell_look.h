#pragma once
// How a cell of the picture looks on the terminal: the one place that knows
// the terminal's colour quirks (16 colours, or 8 with bold as bright) and
// the monochrome scheme for a terminal without colour or a user who asked
// for none (NO_COLOR). The monochrome scheme keeps every distinction the
// colours make: a light background (a dialog, a selection, a lit light) is
// reverse video, so what is inverted for focus stays inverted; bright text
// is bold; grey text (disabled) is dim where the terminal can dim, else
// bold; an access letter is underlined where the terminal can underline,
// else bold.
#include <cstdint>

#include "forms/runtime/screen.h"

namespace orderkit::forms {

// What the terminal can show, found once when it is opened.
struct TerminalLooks {
  int colors = 0;  // 16, 8, or 0 for the monochrome scheme
  bool underline = false;
  bool dim = false;
};

// colors: the terminal's colours and colour pairs (0 when it has none);
// no_color: the user asked for no colour (NO_COLOR set and not empty).
TerminalLooks ChooseLooks(int colors, int color_pairs, bool no_color, bool underline, bool dim);

// Whether NO_COLOR, as the environment holds it, asks for no colour.
bool NoColorRequested(const char* no_color_value);

struct CellLook {
  // The colour pair: 0 is light grey on black, the terminal's default; the
  // pair's colours are in the terminal's numbering. Always 0 in monochrome.
  int16_t pair = 0;
  int pair_fore = 7, pair_back = 0;
  bool reverse = false, bold = false, dim = false, underline = false;
  bool operator==(const CellLook&) const = default;
};

CellLook LookOf(const Cell& cell, const TerminalLooks& looks);

// PC colour numbers (blue is 1, red 4) to the terminal's (red 1, blue 4).
int AnsiColor(int pc);

}  // namespace orderkit::forms
