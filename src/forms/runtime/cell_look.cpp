#include "forms/runtime/cell_look.h"

namespace orderkit::forms {

namespace {
constexpr int kDarkGrey = 8;
}  // namespace

int AnsiColor(int pc) {
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[pc & 7] | (pc & 8);
}

bool NoColorRequested(const char* no_color_value) {
  return no_color_value != nullptr && no_color_value[0] != '\0';
}

TerminalLooks ChooseLooks(int colors, int color_pairs, bool no_color, bool underline, bool dim) {
  TerminalLooks looks;
  looks.underline = underline;
  looks.dim = dim;
  if (no_color) return looks;
  if (colors >= 16 && color_pairs >= 256) {
    looks.colors = 16;
  } else if (colors >= 8 && color_pairs >= 64) {
    looks.colors = 8;
  }
  return looks;
}

CellLook LookOf(const Cell& cell, const TerminalLooks& looks) {
  const int fg = cell.fg & 15, bg = cell.bg & 15;
  CellLook look;
  // The pair index is arranged so that light grey on black is pair 0.
  if (looks.colors == 16) {
    look.pair = static_cast<int16_t>(bg * 16 + (fg ^ 7));
    look.pair_fore = AnsiColor(fg);
    look.pair_back = AnsiColor(bg);
    return look;
  }
  if (looks.colors == 8) {
    look.bold = (fg & 8) != 0;  // bright text is bold text here
    look.pair = static_cast<int16_t>((bg & 7) * 8 + ((fg & 7) ^ 7));
    look.pair_fore = AnsiColor(fg & 7);
    look.pair_back = AnsiColor(bg & 7);
    return look;
  }
  look.reverse = bg != 0 && bg != kDarkGrey;
  if (fg == kDarkGrey && looks.dim) {
    look.dim = true;
  } else {
    look.bold = (fg & 8) != 0;
  }
  if (cell.access_key) {
    if (looks.underline) {
      look.underline = true;
    } else {
      look.bold = true;
    }
  }
  return look;
}

}  // namespace orderkit::forms
