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

}  // namespace
}  // namespace orderkit::e2e
