// Two ORDERKITs in one folder: the second would store its order over the
// one the first is sending. The real program in tmux holds its folder from
// start to end: a second one, in either run, says so on standard error and
// ends with status 1 before it shows anything, the first one's order is
// what the host receives, and a first one killed outright frees the folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"
#include "shell/one_per_folder.h"
#include "support/wait_until.h"

namespace orderkit::e2e {
namespace {

class OneFolder : public DemoFolderTest {
 protected:
  // A second program in the folder; it must end at once, saying why.
  void ExpectRefused(const std::string& args) {
    TmuxSession second(OrderkitCommand(args), 200, 25, dir_.string());
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.WaitForExit(5000), 1) << second.ScreenText();
    std::string line = FolderBusyText(fs::canonical(dir_).string());
    line.pop_back();
    const std::string screen = second.ScreenText();
    EXPECT_NE(screen.find(line), std::string::npos) << screen;
    EXPECT_EQ(screen.find("First Name:"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Alternate"), std::string::npos) << screen;
  }
};

// The audit's road: the first customer has pressed Order and the call is
// under way when a second program is started in the folder.
TEST_F(OneFolder, ASecondProgramEndsAndTheFirstSendsItsOwnOrder) {
  sim_.Start(dir_, "ok");
  TmuxSession first(OrderkitCommand(), 80, 25, dir_.string());
  ASSERT_TRUE(first.started());
  ASSERT_NO_FATAL_FAILURE(TypeOrderAndPressOrder(first));
  ASSERT_TRUE(first.WaitFor("Telephone Setup", 90000)) << first.ScreenText();
  const std::string stored = Slurp(dir_ / "TELVDLG.DAT");

  ASSERT_NO_FATAL_FAILURE(ExpectRefused(""));
  ASSERT_NO_FATAL_FAILURE(ExpectRefused(" x"));
  EXPECT_EQ(Slurp(dir_ / "TELVDLG.DAT"), stored);

  first.SendKeys("M-c");
  ASSERT_TRUE(first.WaitFor("Thank you for ordering", 60000)) << first.ScreenText();
  first.SendKeys("Enter");
  EXPECT_EQ(first.WaitForExit(), 0) << first.ScreenText();
  EXPECT_NE(stored.find("203=Hopper\r\n"), std::string::npos) << stored;
  EXPECT_EQ(Received(), stored);

  // Ended, it holds the folder no longer.
  TmuxSession next(OrderkitCommand(), 80, 25, dir_.string());
  EXPECT_TRUE(next.WaitFor("First Name:")) << next.ScreenText();
}

// The service run holds the folder from its start too; killed outright (no
// code of it runs), it leaves nothing that keeps the next program out.
TEST_F(OneFolder, TheServiceRunHoldsTheFolderUntilItIsKilled) {
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  const fs::path pid_file = dir_ / "first.pid";
  TmuxSession first(OrderkitCommandWithPid(pid_file, " x"), 80, 25, dir_.string());
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.WaitFor("Alternate")) << first.ScreenText();
  const pid_t pid = ReadPid(pid_file);
  ASSERT_GT(pid, 0);

  ASSERT_NO_FATAL_FAILURE(ExpectRefused(""));
  ASSERT_NO_FATAL_FAILURE(ExpectRefused(" x"));

  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // Gone once its shell has reaped it (the screen is left as it was drawn).
  orderkit::testing::WaitUntil([pid] { return kill(pid, 0) != 0; }, 5000, 25);
  ASSERT_NE(kill(pid, 0), 0) << "still running";
  TmuxSession next(OrderkitCommand(), 80, 25, dir_.string());
  EXPECT_TRUE(next.WaitFor("First Name:")) << next.ScreenText();
  EXPECT_EQ(Slurp(dir_ / "TELVDLG.DAT"), kStoredOrder);
}

// Two users in one folder that the first owns, mode 0733: the second may
// enter and write it but not read it. Both take the same lock, so the second
// program is refused while the first shows its form (before, the first
// locked the folder and the second a file in it, and both ran).
TEST_F(OneFolder, ASecondUserWhoCannotReadTheFolderIsRefusedToo) {
  ASSERT_EQ(::geteuid(), 0u) << "the test runs its second program as another user";
  ASSERT_EQ(::chmod(dir_.c_str(), 0733), 0);
  TmuxSession first(OrderkitCommand(), 80, 25, dir_.string());
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.WaitFor("First Name:")) << first.ScreenText();

  TmuxSession second("setpriv --reuid=65534 --regid=65534 --clear-groups " + OrderkitCommand(), 200,
                     25, dir_.string());
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.WaitForExit(5000), 1) << second.ScreenText();
  std::string line = FolderLockFailedText(fs::canonical(dir_).string(), EACCES);
  line.pop_back();
  const std::string screen = second.ScreenText();
  EXPECT_NE(screen.find(line), std::string::npos) << screen;
  EXPECT_EQ(screen.find("First Name:"), std::string::npos) << screen;
  EXPECT_TRUE(first.WaitFor("First Name:")) << first.ScreenText();
}

}  // namespace
}  // namespace orderkit::e2e
