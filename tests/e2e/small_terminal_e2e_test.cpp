// A terminal smaller than 80 x 25: the program says so and waits for the
// window to grow, and the user who cannot or will not make it larger
// leaves with Esc, Ctrl+C or q: status 1, the terminal given back, and one
// line on standard error saying why.
#include <gtest/gtest.h>

#include <string>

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
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
}

}  // namespace
}  // namespace orderkit::e2e
