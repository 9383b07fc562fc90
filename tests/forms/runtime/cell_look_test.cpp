// How cells look on the terminal: colour terminals as they always were
// (the access-letter mark changes nothing there), and the monochrome
// scheme keeping apart everything the colours keep apart.
#include "forms/runtime/cell_look.h"

#include <gtest/gtest.h>

#include <string>

#include "forms/runtime/layout.h"
#include "forms/runtime/memory_screen.h"

namespace orderkit::forms {
namespace {

using K = ControlKind;

std::string Describe(const CellLook& l) {
  return "pair " + std::to_string(l.pair) + " (" + std::to_string(l.pair_fore) + " on " +
         std::to_string(l.pair_back) + ")" + (l.reverse ? " reverse" : "") +
         (l.bold ? " bold" : "") + (l.dim ? " dim" : "") + (l.underline ? " underline" : "");
}

CellLook Colour(int pair, int fore, int back, bool bold = false) {
  CellLook l;
  l.pair = static_cast<int16_t>(pair);
  l.pair_fore = fore;
  l.pair_back = back;
  l.bold = bold;
  return l;
}

TerminalLooks Looks(int colors, bool underline, bool dim) {
  TerminalLooks l;
  l.colors = colors;
  l.underline = underline;
  l.dim = dim;
  return l;
}

TEST(ChooseLooks, ColourUnlessTooFewOrNoColorIsSet) {
  struct Case {
    int colors, pairs;
    bool no_color;
    int want;
  } cases[] = {
      {256, 65536, false, 16}, {16, 256, false, 16}, {8, 64, false, 8},
      {8, 63, false, 0},       {0, 0, false, 0},     {256, 65536, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseLooks(c.colors, c.pairs, c.no_color, true, true).colors, c.want)
        << c.colors << " colours, " << c.pairs << " pairs, NO_COLOR " << c.no_color;
  }
  EXPECT_FALSE(NoColorRequested(nullptr));
  EXPECT_FALSE(NoColorRequested(""));
  EXPECT_TRUE(NoColorRequested("1"));
  EXPECT_TRUE(NoColorRequested("0"));  // any value that is not empty
}

// A colour terminal shows a cell by its colours alone, as it always has:
// the pair numbering with light grey on black as pair 0, bold as bright on
// eight colours, and the access-letter mark ignored.
TEST(LookOf, ColourTerminalsUseColoursOnly) {
  const TerminalLooks sixteen = Looks(16, true, true), eight = Looks(8, true, true);
  struct Case {
    Cell cell;
    TerminalLooks looks;
    CellLook want;
  } cases[] = {
      {Cell{'a', 7, 0}, sixteen, Colour(0, 7, 0)},
      {Cell{'a', 0, 7}, sixteen, Colour(7 * 16 + 7, 0, 7)},
      {Cell{'a', 15, 7, true}, sixteen, Colour(7 * 16 + 8, 15, 7)},
      {Cell{'a', 1, 4}, sixteen, Colour(4 * 16 + 6, 4, 1)},  // blue on red
      {Cell{'a', 15, 7, true}, eight, Colour(7 * 8 + 0, 7, 7, true)},
      {Cell{'a', 12, 1}, eight, Colour(1 * 8 + 3, 1, 4, true)},
      {Cell{'a', 7, 0, true}, eight, Colour(0, 7, 0)},
  };
  for (const Case& c : cases) {
    const CellLook got = LookOf(c.cell, c.looks);
    EXPECT_EQ(got, c.want) << int(c.cell.fg) << " on " << int(c.cell.bg) << " with "
                           << c.looks.colors << " colours: " << Describe(got);
  }
}

// A form painted in memory as the program paints it, looked at through
// each kind of monochrome terminal: every distinction its colours make
// is still made.
TEST(LookOf, MonochromeKeepsFocusAccessLettersDisabledAndLights) {
  MemoryRig rig;
  ScreenSettings settings;
  settings.hotkey = 4;  // red: in monochrome no brighter than the text
  rig.runtime->SetScreenSettings(settings);
  Form f("frmCmnDlg");
  f.Move(5, 2, 50, 12);
  Control& one = f.Add(K::kOptionButton, "optPrintTarget", 0, 1, 1, 1, 12, "LPT&1", 1);
  f.Add(K::kOptionButton, "optPrintTarget", 1, 2, 1, 1, 12, "LPT&2", 2);
  f.Add(K::kLabel, "lblOn", kNoIndex, 4, 1, 1, 10, "Enabled", -1);
  f.Add(K::kLabel, "lblOff", kNoIndex, 5, 1, 1, 10, "Disabled", -1).SetEnabled(false);
  f.Add(K::kLabel, "Lights", 0, 7, 1, 1, 2).SetForeColor(0).SetBackColor(0);
  f.Add(K::kLabel, "Lights", 1, 7, 5, 1, 2).SetForeColor(0).SetBackColor(12);
  f.Show();
  one.SetFocus();
  rig.runtime->DoEvents();
  const auto cell = [&](const std::string& text, int offset = 0) {
    int row = -1, col = -1;
    EXPECT_TRUE(rig.screen->Find(text, &row, &col)) << text;
    return rig.screen->At(row, col + offset);
  };
  const Cell focused = cell("LPT1"), focused_key = cell("LPT1", 3);
  const Cell other = cell("LPT2"), other_key = cell("LPT2", 3);
  const Cell enabled = cell("Enabled"), disabled = cell("Disabled");
  const auto light = [&](int16_t i) {
    const Rect r = ScreenRect(f.Ctl("Lights", i));
    return rig.screen->At(r.row, r.col);
  };
  const Cell unlit = light(0), lit = light(1);
  ASSERT_TRUE(focused_key.access_key && other_key.access_key);
  ASSERT_FALSE(focused.access_key || other.access_key);

  const TerminalLooks monochromes[] = {
      Looks(0, true, true),    // NO_COLOR on a terminal of today
      Looks(0, true, false),   // a vt100
      Looks(0, false, false),  // neither underline nor dim
  };
  for (const TerminalLooks& mono : monochromes) {
    const auto look = [&](const Cell& c) { return Describe(LookOf(c, mono)); };
    const std::string which = std::string("underline ") + (mono.underline ? "yes" : "no") +
                              ", dim " + (mono.dim ? "yes" : "no");
    EXPECT_NE(look(focused), look(other)) << which << ": focus";
    EXPECT_NE(look(focused_key), look(focused)) << which << ": focused access letter";
    EXPECT_NE(look(other_key), look(other)) << which << ": access letter";
    EXPECT_NE(look(disabled), look(enabled)) << which << ": disabled";
    EXPECT_NE(look(lit), look(unlit)) << which << ": lights";
    EXPECT_EQ(LookOf(other_key, mono).underline, mono.underline) << which;
    EXPECT_EQ(LookOf(other, mono).pair, 0) << which << ": no colour at all";
  }
}

}  // namespace
}  // namespace orderkit::forms
