// The program's data files replaced by things that are no files: the
// audit's endless SLIDE.INF (/dev/zero) no longer eats memory and holds the
// program; the slide file counts as failing to open, and a hang-up still
// ends the program at once, in order.
#include <gtest/gtest.h>
#include <signal.h>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"

namespace orderkit::e2e {
namespace {

class SpecialFiles : public DemoFolderTest {};

TEST_F(SpecialFiles, EndlessSlideFileFailsToOpenAndAHangUpEndsTheProgram) {
  fs::remove(dir_ / "SLIDE.INF");
  fs::create_symlink("/dev/zero", dir_ / "SLIDE.INF");
  sim_.Start(dir_, "ok,dial-delay=60000");
  const fs::path pid_file = dir_ / "pid";
  TmuxSession tmux(OrderkitCommandWithPid(pid_file, " x"), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.started());
  const pid_t pid = ReadPid(pid_file);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(tmux.WaitFor("Alternate")) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Failed to open Slide.Inf.", 10000)) << tmux.ScreenText();
  kill(pid, SIGHUP);
  EXPECT_EQ(tmux.WaitForExit(5000), 128 + SIGHUP) << tmux.ScreenText();
  EXPECT_FALSE(fs::exists(dir_ / "comm.inp"));
}

}  // namespace
}  // namespace orderkit::e2e
