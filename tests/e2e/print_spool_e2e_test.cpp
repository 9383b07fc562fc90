// The real program printing to a spooler whose lp never finishes: a stop
// request (SIGTERM, as a user's kill sends it) must end the program at once
// and in order, and the lp it started must not outlive it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <tuple>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"
#include "support/wait_until.h"

namespace orderkit::e2e {
namespace {

// Gone, or a zombie no one has collected yet: either way not running.
bool Ended(pid_t pid) {
  const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

class HangingSpooler : public DemoFolderTest {};

TEST_F(HangingSpooler, StopRequestWhileLpHangsEndsTheProgramAtOnceAndLpWithIt) {
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  std::string ini = Slurp(dir_ / "TELVANE.INI");
  const size_t lpt1 = ini.find("LPT1=lpt1.prn");
  ASSERT_NE(lpt1, std::string::npos);
  ini.replace(lpt1, 13, "LPT1=spool:office");
  Spit(dir_ / "TELVANE.INI", ini);
  fs::create_directories(dir_ / "bin");
  Spit(dir_ / "bin/lp", "#!/bin/sh\ncat > \"" + (dir_ / "lp.job").string() + "\"\necho $$ > \"" +
                            (dir_ / "lp.pid").string() + "\"\nexec sleep 60\n");
  fs::permissions(dir_ / "bin/lp", fs::perms::owner_all);

  sim_.Start(dir_, "ok,dial-delay=60000");
  const fs::path pid_file = dir_ / "orderkit.pid";
  TmuxSession tmux("PATH=" + ShellQuote((dir_ / "bin").string()) + ":\"$PATH\" " +
                       OrderkitCommandWithPid(pid_file, " x"),
                   80, 25, dir_.string());
  ASSERT_NO_FATAL_FAILURE(AnswerUntilDialing(tmux));
  const pid_t pid = ReadPid(pid_file);
  ASSERT_GT(pid, 0);
  // The modem goes away: the call fails and offers Retry, Print or Quit.
  sim_.Stop(SIGKILL);
  ASSERT_TRUE(tmux.WaitFor("Call failed", 20000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Retry", 10000)) << tmux.ScreenText();
  tmux.SendKeys("M-p");
  ASSERT_TRUE(tmux.WaitFor("Print Target", 10000)) << tmux.ScreenText();
  tmux.SendKeys("M-1");
  tmux.SendKeys("M-o");
  ASSERT_TRUE(tmux.WaitFor("Ready your printer", 10000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");

  // lp has the whole job and hangs.
  ASSERT_TRUE(orderkit::testing::WaitUntil([&] { return !Slurp(dir_ / "lp.pid").empty(); }, 10000))
      << tmux.ScreenText();
  const pid_t lp = static_cast<pid_t>(std::stol(Slurp(dir_ / "lp.pid")));
  EXPECT_NE(Slurp(dir_ / "lp.job").find("\f"), std::string::npos);
  kill(pid, SIGTERM);
  EXPECT_EQ(tmux.WaitForExit(5000), 128 + SIGTERM) << tmux.ScreenText();
  EXPECT_FALSE(fs::exists(dir_ / "comm.inp"));
  EXPECT_EQ(tmux.ScreenText().find("Ostrel"), std::string::npos) << tmux.ScreenText();
  EXPECT_TRUE(orderkit::testing::WaitUntil([lp] { return Ended(lp); })) << "lp " << lp;
}

// print.out holds the card number from the merge until printing returns:
// a stop request while the printout waits (the "Ready your printer" box,
// an lp that hangs) must not leave it behind.
enum class PrintPhase { kReadyBox, kHangingLp };
class StopWhilePrinting : public HangingSpooler,
                          public ::testing::WithParamInterface<std::tuple<int, PrintPhase>> {};

TEST_P(StopWhilePrinting, LeavesNoPrintOut) {
  const auto [sig, phase] = GetParam();
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  std::string ini = Slurp(dir_ / "TELVANE.INI");
  const size_t lpt1 = ini.find("LPT1=lpt1.prn");
  ASSERT_NE(lpt1, std::string::npos);
  ini.replace(lpt1, 13, "LPT1=spool:office");
  Spit(dir_ / "TELVANE.INI", ini);
  fs::create_directories(dir_ / "bin");
  Spit(dir_ / "bin/lp", "#!/bin/sh\ncat > \"" + (dir_ / "lp.job").string() + "\"\nexec sleep 60\n");
  fs::permissions(dir_ / "bin/lp", fs::perms::owner_all);

  sim_.Start(dir_, "ok,dial-delay=60000");
  const fs::path pid_file = dir_ / "orderkit.pid";
  TmuxSession tmux("PATH=" + ShellQuote((dir_ / "bin").string()) + ":\"$PATH\" " +
                       OrderkitCommandWithPid(pid_file, " x"),
                   80, 25, dir_.string());
  ASSERT_NO_FATAL_FAILURE(AnswerUntilDialing(tmux));
  const pid_t pid = ReadPid(pid_file);
  ASSERT_GT(pid, 0);
  sim_.Stop(SIGKILL);
  ASSERT_TRUE(tmux.WaitFor("Call failed", 20000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Retry", 10000)) << tmux.ScreenText();
  tmux.SendKeys("M-p");
  ASSERT_TRUE(tmux.WaitFor("Print Target", 10000)) << tmux.ScreenText();
  tmux.SendKeys("M-1");
  tmux.SendKeys("M-o");
  ASSERT_TRUE(tmux.WaitFor("Ready your printer", 10000)) << tmux.ScreenText();
  ASSERT_TRUE(fs::exists(dir_ / "print.out"));
  if (phase == PrintPhase::kHangingLp) {
    tmux.SendKeys("Enter");
    ASSERT_TRUE(orderkit::testing::WaitUntil(
        [&] { return Slurp(dir_ / "lp.job").find('\f') != std::string::npos; }, 10000))
        << tmux.ScreenText();
  }
  kill(pid, sig);
  EXPECT_EQ(tmux.WaitForExit(5000), 128 + sig) << tmux.ScreenText();
  EXPECT_FALSE(fs::exists(dir_ / "print.out")) << "the card number was left behind";
  EXPECT_FALSE(fs::exists(dir_ / "comm.inp"));
}

INSTANTIATE_TEST_SUITE_P(TermIntHup, StopWhilePrinting,
                         ::testing::Combine(::testing::Values(SIGTERM, SIGINT, SIGHUP),
                                            ::testing::Values(PrintPhase::kReadyBox,
                                                              PrintPhase::kHangingLp)));

}  // namespace
}  // namespace orderkit::e2e
