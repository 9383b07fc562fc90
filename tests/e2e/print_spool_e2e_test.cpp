// The real program printing: to a spooler whose lp never finishes, where a
// stop request (SIGTERM, as a user's kill sends it) must end the program at
// once and in order, and the lp it started must not outlive it; to an lp
// that floods its standard error; and to a real CUPS scheduler and to a
// file, where the closing box says what became of the printout.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <tuple>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"
#include "support/cups_peers.h"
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

// A "Name:   N kB" line of a process's status, in kB; -1 when missing.
long StatusKb(pid_t pid, const std::string& name) {
  const std::string status = Slurp("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find(name);
  return at == std::string::npos ? -1 : std::stol(status.substr(at + name.size()));
}

// An lp that floods its standard error for as long as it runs (a noisy
// one grew the program by 2.8 GB): the program keeps only the start, and
// the box shows the first line.
TEST_F(HangingSpooler, FloodingLpCostsNoMemoryAndItsFirstLineIsInTheBox) {
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  std::string ini = Slurp(dir_ / "TELVANE.INI");
  const size_t lpt1 = ini.find("LPT1=lpt1.prn");
  ASSERT_NE(lpt1, std::string::npos);
  ini.replace(lpt1, 13, "LPT1=spool:office");
  Spit(dir_ / "TELVANE.INI", ini);
  fs::create_directories(dir_ / "bin");
  // 200 MB after the first line; then what its standard error retained.
  Spit(dir_ / "bin/lp",
       "#!/bin/sh\ncat >/dev/null\necho 'lp: flooded first line' >&2\n"
       "yes 'noise noise noise noise noise noise noise noise' | head -c 200000000 >&2\n"
       "stat -L -c %s /proc/$$/fd/2 > \"" +
           (dir_ / "lp.kept").string() + "\"\nexit 1\n");
  fs::permissions(dir_ / "bin/lp", fs::perms::owner_all);
  Spit(dir_ / "bin/lpstat", "#!/bin/sh\necho scheduler is running\n");
  fs::permissions(dir_ / "bin/lpstat", fs::perms::owner_all);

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
  const long rss_before = StatusKb(pid, "VmRSS:");
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Printer error:  5", 20000)) << tmux.ScreenText();
  EXPECT_TRUE(tmux.WaitFor("lp: flooded first line", 0)) << tmux.ScreenText();
  EXPECT_EQ(Slurp(dir_ / "lp.kept"), "0\n") << "lp's standard error kept what it was sent";
  EXPECT_LT(StatusKb(pid, "VmHWM:") - rss_before, 32 * 1024) << "kB";
  tmux.SendKeys("M-c");
  ASSERT_TRUE(tmux.WaitFor("try again later", 10000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  EXPECT_NE(tmux.WaitForExit(), -1) << tmux.ScreenText();
}

// A service run whose call fails, through Retry/Print/Quit to the print
// dialog; printing goes to the CUPS scheduler started here.
class PrintFromTheProgram : public DemoFolderTest {
 protected:
  void SetUp() override {
    DemoFolderTest::SetUp();
    // A missing peer is a failure that names its package, never a skip.
    ASSERT_EQ(orderkit::testing::MissingCupsPeer(), "");
    ASSERT_GT(device_.port(), 0);
    ASSERT_NO_FATAL_FAILURE(cupsd_.Start(scheduler_dir_.path()));
    ASSERT_NO_FATAL_FAILURE(cupsd_.AddRawQueue("orderkit-raw", device_.port()));
    Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
    std::string ini = Slurp(dir_ / "TELVANE.INI");
    const size_t lpt1 = ini.find("LPT1=lpt1.prn");
    ASSERT_NE(lpt1, std::string::npos);
    ini.replace(lpt1, 13, "LPT1=spool:orderkit-raw");
    Spit(dir_ / "TELVANE.INI", ini);
  }
  void TearDown() override {
    cupsd_.Stop();
    DemoFolderTest::TearDown();
  }
  // Starts a service run (the simulator logging to `inbox`) and goes on
  // until the print dialog is up.
  std::unique_ptr<TmuxSession> OpenPrintDialog(const std::string& inbox) {
    sim_.Start(dir_, "ok,dial-delay=60000", inbox);
    auto tmux = std::make_unique<TmuxSession>(
        "CUPS_SERVER=" + ShellQuote(cupsd_.socket()) + " " + OrderkitCommand(" x"), 80, 25,
        dir_.string());
    AnswerUntilDialing(*tmux);
    sim_.Stop(SIGKILL);  // the modem goes away: the call fails
    EXPECT_TRUE(tmux->WaitFor("Call failed", 20000)) << tmux->ScreenText();
    tmux->SendKeys("Enter");
    EXPECT_TRUE(tmux->WaitFor("Retry", 10000)) << tmux->ScreenText();
    tmux->SendKeys("M-p");
    EXPECT_TRUE(tmux->WaitFor("Print Target", 10000)) << tmux->ScreenText();
    return tmux;
  }

  orderkit::testing::TempDir scheduler_dir_{"orderkit-cupsd"};
  orderkit::testing::DeviceListener device_;
  orderkit::testing::Scheduler cupsd_;
};

TEST_F(PrintFromTheProgram, TheClosingBoxNamesTheQueuedJobAndTheFileAsTyped) {
  {
    auto tmux = OpenPrintDialog("inbox");
    tmux->SendKeys("M-1");
    tmux->SendKeys("M-o");
    ASSERT_TRUE(tmux->WaitFor("Ready your printer", 10000)) << tmux->ScreenText();
    tmux->SendKeys("Enter");
    ASSERT_TRUE(tmux->WaitFor("Queued as orderkit-raw-1.", 20000)) << tmux->ScreenText();
    EXPECT_TRUE(tmux->WaitFor("Your order form has been printed.", 0)) << tmux->ScreenText();
    tmux->SendKeys("Enter");
    EXPECT_NE(tmux->WaitForExit(), -1) << tmux->ScreenText();
    EXPECT_TRUE(orderkit::testing::WaitUntil(
        [&] { return device_.Received().find("ORDER FORM") != std::string::npos; }, 20000));
  }
  {
    // The file's name typed right after its access key, no Tab between.
    auto tmux = OpenPrintDialog("inbox2");
    tmux->SendKeys("M-f");
    tmux->SendLiteral("Order.txt");
    tmux->SendKeys("Enter");
    ASSERT_TRUE(tmux->WaitFor("to the file 'Order.txt'.", 10000)) << tmux->ScreenText();
    tmux->SendKeys("Enter");
    EXPECT_NE(tmux->WaitForExit(), -1) << tmux->ScreenText();
    EXPECT_NE(Slurp(dir_ / "Order.txt").find("ORDER FORM"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "ORDER.TXT"));
  }
}

}  // namespace
}  // namespace orderkit::e2e
