// A terminal that cannot place its cursor cannot show a form: the program
// says so and ends with status 1 instead of scrolling its screens past.
#include <gtest/gtest.h>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"
#include "support/temp_dir.h"

namespace orderkit::e2e {
namespace {

TEST(TerminalCapability, DumbTerminalIsRefusedWithStatus1) {
  const orderkit::testing::TempDir temp("orderkit-dumb");
  const fs::path dir = temp.path();
  fs::copy_file(kSourceDir / "demo" / "TELVANE.INI", dir / "TELVANE.INI");
  TmuxSession tmux("TERM=dumb " + OrderkitCommand(), 80, 25, dir.string());
  ASSERT_TRUE(tmux.started());
  EXPECT_EQ(tmux.WaitForExit(), 1) << tmux.ScreenText();
  EXPECT_NE(tmux.ScreenText().find("cannot move its cursor"), std::string::npos)
      << tmux.ScreenText();
  EXPECT_FALSE(fs::exists(dir / "TELVDLG.DAT"));
}

// With no descriptor left, the terminal's description cannot be read:
// that is the reason given, not an unknown TERM.
TEST(TerminalCapability, NoDescriptorLeftIsTheReasonGiven) {
  const orderkit::testing::TempDir temp("orderkit-nofd");
  const fs::path dir = temp.path();
  fs::copy_file(kSourceDir / "demo" / "TELVANE.INI", dir / "TELVANE.INI");
  // Standard input, output and error, and the folder's lock: nothing more.
  TmuxSession tmux("sh -c " + ShellQuote("ulimit -n 4 && exec " + OrderkitCommand()), 200, 25,
                   dir.string());
  ASSERT_TRUE(tmux.started());
  EXPECT_EQ(tmux.WaitForExit(), 1) << tmux.ScreenText();
  const std::string screen = tmux.ScreenText();
  EXPECT_NE(screen.find("orderkit: the terminal's description cannot be read: Too many open files"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("check TERM"), std::string::npos) << screen;
}

}  // namespace
}  // namespace orderkit::e2e
