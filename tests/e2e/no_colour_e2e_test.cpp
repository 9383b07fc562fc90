// The order form on a terminal without colour (a vt100) and on a colour
// terminal whose user set NO_COLOR: no colour at all, and the access
// letters underlined, the dialog in reverse video and its fields not. A
// colour terminal without NO_COLOR (or with it empty) keeps its colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"
#include "support/temp_dir.h"

namespace orderkit::e2e {
namespace {

struct Look {
  bool bold = false, underline = false, reverse = false, colour = false;
};
struct ScreenCell {
  char32_t ch;
  Look look;
};

// The screen as tmux shows it, cell by cell with its attributes: the text
// of capture-pane -e with its SGR sequences followed.
std::vector<std::vector<ScreenCell>> Cells(const TmuxSession& tmux) {
  std::vector<std::vector<ScreenCell>> rows(1);
  Look look;
  bool fore = false, back = false;
  const std::u32string text = FromUtf8(tmux.ScreenWithAttributes());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'\n') {
      rows.emplace_back();
      continue;
    }
    if (text[i] != U'\033' || i + 1 >= text.size() || text[i + 1] != U'[') {
      look.colour = fore || back;
      rows.back().push_back({text[i], look});
      continue;
    }
    size_t end = i + 2;
    while (end < text.size() && text[end] != U'm') ++end;
    std::vector<int> params{0};
    for (size_t k = i + 2; k < end; ++k) {
      if (text[k] == U';') {
        params.push_back(0);
      } else {
        params.back() = params.back() * 10 + static_cast<int>(text[k] - U'0');
      }
    }
    for (size_t k = 0; k < params.size(); ++k) {
      const int p = params[k];
      if (p == 0) look = Look{}, fore = back = false;
      if (p == 1) look.bold = true;
      if (p == 22) look.bold = false;
      if (p == 4) look.underline = true;
      if (p == 24) look.underline = false;
      if (p == 7) look.reverse = true;
      if (p == 27) look.reverse = false;
      if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97) || p == 38) fore = true;
      if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107) || p == 48) back = true;
      if (p == 39) fore = false;
      if (p == 49) back = false;
      if (p == 38 || p == 48) k = params.size();  // the colour's own numbers follow
    }
    i = end;
  }
  return rows;
}

// The cell `offset` after the start of `text` on the screen.
const ScreenCell* CellAt(const std::vector<std::vector<ScreenCell>>& cells,
                         const std::u32string& text, int offset) {
  for (const auto& row : cells) {
    std::u32string plain;
    for (const ScreenCell& c : row) plain += c.ch;
    const size_t at = plain.find(text);
    if (at != std::u32string::npos) return &row[at + static_cast<size_t>(offset)];
  }
  return nullptr;
}

TEST(NoColour, AccessLettersAreUnderlinedWhereNoColourShowsThem) {
  struct Case {
    std::string environment;
    bool monochrome;
  } cases[] = {
      {"-u NO_COLOR TERM=vt100", true},
      {"NO_COLOR=1", true},
      {"NO_COLOR=", false},  // set but empty: no request
      {"-u NO_COLOR", false},
  };
  for (const Case& c : cases) {
    const orderkit::testing::TempDir temp("orderkit-mono");
    const fs::path dir = temp.path();
    fs::copy_file(kSourceDir / "demo" / "TELVANE.INI", dir / "TELVANE.INI");
    TmuxSession tmux("env " + c.environment + " " + OrderkitCommand(), 80, 25, dir.string());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitFor("First Name:")) << c.environment << "\n" << tmux.ScreenText();
    tmux.WaitQuiet();
    const auto cells = Cells(tmux);
    const ScreenCell* order_key = CellAt(cells, U"Order ", 0);
    const ScreenCell* order_rest = CellAt(cells, U"Order ", 1);
    const ScreenCell* cancel_key = CellAt(cells, U"Cancel ", 0);
    const ScreenCell* label = CellAt(cells, U"First Name:", 0);
    const ScreenCell* field = CellAt(cells, U"First Name:", 12);
    ASSERT_TRUE(order_key && order_rest && cancel_key && label && field) << c.environment << "\n"
                                                                         << tmux.ScreenText();
    bool any_colour = false;
    for (const auto& row : cells) {
      for (const ScreenCell& cell : row) any_colour = any_colour || cell.look.colour;
    }
    EXPECT_EQ(any_colour, !c.monochrome) << c.environment;
    EXPECT_EQ(order_key->look.underline, c.monochrome) << c.environment;
    EXPECT_EQ(cancel_key->look.underline, c.monochrome) << c.environment;
    EXPECT_FALSE(order_rest->look.underline) << c.environment;
    if (c.monochrome) {
      // The dialog's light grey is reverse video, and its fields stand out
      // from it as their colours do.
      EXPECT_TRUE(label->look.reverse) << c.environment;
      EXPECT_TRUE(field->look.reverse != label->look.reverse ||
                  field->look.bold != label->look.bold)
          << c.environment;
    }
    tmux.Close();
  }
}

}  // namespace
}  // namespace orderkit::e2e
