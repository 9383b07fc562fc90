// The real program in a folder without TELVANE.INI: the box says so, and
// once the terminal is restored one line on standard error names the folder
// searched and a folder of sample settings that is really there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"
#include "support/temp_dir.h"

namespace orderkit::e2e {
namespace {

TEST(MissingSettings, TheBoxThenALineNamingTheFolderAndTheSampleSettings) {
  orderkit::testing::TempDir temp("orderkit-e2e");
  const fs::path dir = fs::canonical(temp.path());
  TmuxSession tmux(OrderkitCommand(), 200, 25, dir.string());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitFor("Can't find TELVANE.INI. Can't Continue")) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 1) << tmux.ScreenText();

  const std::string screen = tmux.ScreenText();
  const std::string head = "orderkit: no TELVANE.INI in " + dir.string() + "; ";
  const size_t at = screen.find(head);
  ASSERT_NE(at, std::string::npos) << screen;
  EXPECT_EQ(screen.find("\u2591"), std::string::npos) << "the desktop is still drawn\n" << screen;
  const std::string rest = screen.substr(at + head.size());
  if (!fs::equivalent(kBinaryDir.parent_path(), kSourceDir)) {
    // A build outside the source tree has no samples beside it.
    EXPECT_EQ(rest.rfind("EXAMPLES in orderkit(1)", 0), 0u) << screen;
    return;
  }
  // A build in the source tree names the tree's demo/ folder.
  const std::string samples = "sample settings are in ";
  ASSERT_EQ(rest.rfind(samples, 0), 0u) << screen;
  const fs::path named = rest.substr(samples.size(), rest.find('\n') - samples.size());
  EXPECT_EQ(fs::canonical(named), fs::canonical(kSourceDir / "demo")) << screen;
}

}  // namespace
}  // namespace orderkit::e2e
