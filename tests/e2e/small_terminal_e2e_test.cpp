// A terminal smaller than 80 x 25: the program says so and waits for the
// window to grow, and the user who cannot or will not make it larger
// leaves with Esc, Ctrl+C or q: status 1, the terminal given back, and one
// line on standard error saying why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"

namespace orderkit::e2e {
namespace {

class SmallTerminal : public DemoFolderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SmallTerminal, TheKeyEndsTheProgramWithStatus1AndSaysWhy) {
  // The shell reports the program's status after the terminal's modes.
  const std::string command = OrderkitCommand() +
                              "; status=$?; stty -a | tr ' ' '\\n' | grep -x -e -echo -e -icanon; "
                              "(exit $status)";
  TmuxSession tmux(command, 70, 20, dir_.string());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitFor("at least 80 x 25")) << tmux.ScreenText();
  ASSERT_TRUE(tmux.WaitFor("Or press Esc to quit.")) << tmux.ScreenText();
  tmux.SendKeys(GetParam());
  EXPECT_EQ(tmux.WaitForExit(), 1) << tmux.ScreenText();
  const std::string text = tmux.ScreenText();
  // Shown on the normal screen, so written after the terminal came back.
  EXPECT_NE(
      ("\n" + text).find("\norderkit: ended: the terminal is 70 x 20, smaller than 80 x 25\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("at least 80 x 25"), std::string::npos) << text;
  EXPECT_EQ(text.find("-echo"), std::string::npos) << "echo and line editing are back: " << text;
  EXPECT_EQ(text.find("-icanon"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(EscCtrlCQ, SmallTerminal, ::testing::Values("Escape", "C-c", "q"));

class GrowingTerminal : public DemoFolderTest {};

TEST_F(GrowingTerminal, ShowsTheOrderFormAgainAndItsKeysAreTheFormsAgain) {
  TmuxSession tmux(OrderkitCommand(), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitFor("First Name:")) << tmux.ScreenText();
  tmux.Resize(70, 20);
  ASSERT_TRUE(tmux.WaitFor("at least 80 x 25")) << tmux.ScreenText();
  tmux.SendKeys("Enter");  // not taken, and not a way out
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitFor("First Name:")) << tmux.ScreenText();
  tmux.SendLiteral("q");
  ASSERT_TRUE(tmux.WaitFor("First Name: q")) << tmux.ScreenText();
  tmux.SendKeys("Escape");  // now the order form's Cancel
  ASSERT_TRUE(tmux.WaitFor("Are you sure you want to cancel?")) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 4) << tmux.ScreenText();  // cancelled: not sent
}

// Started in a window too small for it, the program shows the whole order
// form once the window is large enough: at 80 x 25 the same screen as a
// start at that size, and in a larger window that screen in the middle.
TEST_F(GrowingTerminal, StartedSmallTheOrderFormIsWholeOnceTheWindowGrows) {
  std::vector<std::u32string> grown, larger;
  {
    TmuxSession tmux(OrderkitCommand(), 70, 20, dir_.string());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitFor("at least 80 x 25")) << tmux.ScreenText();
    tmux.Resize(80, 25);
    ASSERT_TRUE(tmux.WaitFor("First Name:")) << tmux.ScreenText();
    tmux.WaitQuiet();
    grown = tmux.Screen();
    tmux.Resize(100, 30);
    ASSERT_TRUE(tmux.WaitFor("First Name:")) << tmux.ScreenText();
    tmux.WaitQuiet();
    larger = tmux.Screen();
    tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitFor("Are you sure you want to cancel?")) << tmux.ScreenText();
    tmux.SendKeys("Enter");
    EXPECT_EQ(tmux.WaitForExit(), 4) << tmux.ScreenText();  // cancelled: not sent
  }
  std::vector<std::u32string> reference;
  {
    TmuxSession tmux(OrderkitCommand(), 80, 25, dir_.string());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitFor("First Name:")) << tmux.ScreenText();
    tmux.WaitQuiet();
    reference = tmux.Screen();
    tmux.SendKeys("Escape");
    ASSERT_TRUE(tmux.WaitFor("Are you sure you want to cancel?")) << tmux.ScreenText();
    tmux.SendKeys("Enter");
    EXPECT_EQ(tmux.WaitForExit(), 4) << tmux.ScreenText();  // cancelled: not sent
  }
  ASSERT_EQ(reference.size(), 25u);
  ASSERT_EQ(grown.size(), 25u);
  ASSERT_EQ(reference[0].substr(0, 1), U"┌") << ToUtf8(reference[0]);
  ASSERT_EQ(reference[24].substr(79, 1), U"┘") << ToUtf8(reference[24]);
  for (size_t r = 0; r < 25; ++r) {
    EXPECT_EQ(ToUtf8(grown[r]), ToUtf8(reference[r])) << "row " << r;
  }
  // 100 x 30: columns 10 to 89, rows 2 to 26 (2.5 rounds to even).
  ASSERT_EQ(larger.size(), 30u);
  for (size_t r = 0; r < 25; ++r) {
    ASSERT_GE(larger[r + 2].size(), 90u) << "row " << r + 2;
    EXPECT_EQ(ToUtf8(larger[r + 2].substr(10, 80)), ToUtf8(reference[r])) << "row " << r + 2;
  }
}

}  // namespace
}  // namespace orderkit::e2e
