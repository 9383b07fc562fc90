// The real program on a real pseudo-terminal whose far end goes away in
// the middle of a call: the simulated modem is killed while it dials (its
// pty closes, its link is left dangling). ORDERKIT must say the call
// failed promptly, come to its Retry/Print/Quit box, sit there without using the CPU, and a
// Retry once a modem is back on the same name must send the order.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"

namespace orderkit::e2e {
namespace {

const std::string kStoredOrder =
    "[ORDER]\r\n201=Ada\r\n203=Lovelace\r\n215=London\r\n1213=4111 1111 1111 1111\r\n"
    "1214=11\r\n1215=" +
    ExpiryYear() + "\r\n1256=Visa\r\n\r\r\n[SYSTEM]\r\nVersion=1.0\r\n";

// Seconds of CPU a process has used (user + system), from /proc.
double CpuSecondsOf(pid_t pid) {
  const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream in(stat.substr(paren + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A second simulator takes the first one's name once it is gone.
class ModemGone : public DemoFolderTest {
 protected:
  Simulator second_;
};

TEST_F(ModemGone, KilledWhileDialingEndsInTheBoxAndRetrySendsOnTheNewModem) {
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  sim_.Start(dir_, "ok,dial-delay=60000", "inbox1");
  const fs::path pid_file = dir_ / "orderkit.pid";
  TmuxSession tmux(OrderkitCommandWithPid(pid_file, " x"), 80, 25, dir_.string());
  ASSERT_NO_FATAL_FAILURE(AnswerUntilDialing(tmux));
  const pid_t pid = ReadPid(pid_file);

  // The modem goes away without a word: its pty closes, its name dangles.
  const auto gone = std::chrono::steady_clock::now();
  sim_.Stop(SIGKILL);
  ASSERT_TRUE(tmux.WaitFor("Call failed", 20000)) << tmux.ScreenText();
  const auto told = std::chrono::steady_clock::now();
  // The dial alone would have waited 35 s, twice.
  EXPECT_LT(told - gone, std::chrono::seconds(10));
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Retry", 10000)) << tmux.ScreenText();
  EXPECT_NE(tmux.ScreenText().find("Order failed."), std::string::npos) << tmux.ScreenText();

  const double cpu_before = CpuSecondsOf(pid);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LT(CpuSecondsOf(pid) - cpu_before, 0.3) << "the waiting program uses the CPU";

  // A modem again under the same name; Retry (the default button).
  second_.Start(dir_, "ok", "inbox2");
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Telephone Setup", 20000)) << tmux.ScreenText();
  tmux.SendKeys("M-c");
  ASSERT_TRUE(tmux.WaitFor("Thank you for ordering", 60000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
  EXPECT_EQ(Received("inbox2"), kStoredOrder);
  EXPECT_FALSE(fs::exists(dir_ / "comm.inp"));
}

}  // namespace
}  // namespace orderkit::e2e
