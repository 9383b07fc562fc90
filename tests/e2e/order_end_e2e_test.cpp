// What became of the order, as a user and a script meet it on the real
// program: no dead end without a port (Retry, Print, Quit), why each port
// was passed over on standard error, an exit status per end, the service
// run's closing line, and a service run with nothing to send.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"

namespace orderkit::e2e {
namespace {

class OrderEnd : public DemoFolderTest {
 protected:
  // The pane once the program has ended: its standard error is at the end.
  static std::string After(const TmuxSession& tmux) { return tmux.ScreenText(); }

  // Types an order, presses Order, and, there being no simulator (no device
  // behind any port), answers "No modem found" until the choice box shows
  // the no-modem text.
  static void UpToTheNoModemBox(const TmuxSession& tmux) {
    ASSERT_NO_FATAL_FAILURE(TypeOrderAndPressOrder(tmux));
    ASSERT_TRUE(tmux.WaitFor("No modem found in this computer", 30000)) << tmux.ScreenText();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("No modem was found on this computer.", 10000)) << tmux.ScreenText();
    ASSERT_TRUE(tmux.WaitFor("Quit", 1000)) << tmux.ScreenText();
  }
};

// Without any port the box still offers the way out: Retry scans again,
// Quit ends with "not sent", and each port says why it was passed over.
TEST_F(OrderEnd, NoPortRetryScansAgainAndQuitSaysWhyEachPortWasPassedOver) {
  TmuxSession tmux(OrderkitCommand(), 100, 30, dir_.string());
  ASSERT_TRUE(tmux.started());
  ASSERT_NO_FATAL_FAILURE(UpToTheNoModemBox(tmux));
  tmux.SendKeys("M-r");
  ASSERT_TRUE(tmux.WaitFor("No modem found in this computer", 10000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("No modem was found on this computer.", 10000)) << tmux.ScreenText();
  tmux.SendKeys("M-q");
  EXPECT_EQ(tmux.WaitForExit(), 4) << tmux.ScreenText();
  const std::string after = After(tmux);
  for (int port = 1; port <= 4; ++port) {
    const std::string line = "orderkit: COM" + std::to_string(port) + " dev/COM" +
                             std::to_string(port) + ": no such device";
    EXPECT_NE(after.find(line), std::string::npos) << line << "\n" << after;
  }
  // The normal run has no closing line; the order stays for the next run.
  EXPECT_EQ(after.find("orderkit: order"), std::string::npos) << after;
  EXPECT_NE(Slurp(dir_ / "TELVDLG.DAT").find("203=Hopper"), std::string::npos);
}

// Print from the same box prints the order form: status 3, nothing on
// standard error about ports (the user has the order on paper).
TEST_F(OrderEnd, NoPortPrintPrintsTheOrderFormAndEndsWithPrinted) {
  TmuxSession tmux(OrderkitCommand(), 100, 30, dir_.string());
  ASSERT_TRUE(tmux.started());
  ASSERT_NO_FATAL_FAILURE(UpToTheNoModemBox(tmux));
  tmux.SendKeys("M-p");
  ASSERT_TRUE(tmux.WaitFor("Print Target", 10000)) << tmux.ScreenText();
  tmux.SendKeys("M-1");
  tmux.SendKeys("M-o");
  ASSERT_TRUE(tmux.WaitFor("Ready your printer", 10000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("has been printed", 10000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 3) << tmux.ScreenText();
  EXPECT_NE(Slurp(dir_ / "lpt1.prn").find("Hopper"), std::string::npos) << Slurp(dir_ / "lpt1.prn");
}

// A modem that keeps quiet and a modem without a dial tone: each port says
// why, and the user's Quit is "not sent".
TEST_F(OrderEnd, APortWithoutAModemSaysSoAfterQuit) {
  sim_.Start(dir_, "silent");
  TmuxSession tmux(OrderkitCommand(), 100, 30, dir_.string());
  ASSERT_TRUE(tmux.started());
  ASSERT_NO_FATAL_FAILURE(TypeOrderAndPressOrder(tmux));
  ASSERT_TRUE(tmux.WaitFor("No modem was found on this computer.", 120000)) << tmux.ScreenText();
  tmux.SendKeys("Escape");  // Quit is the box's cancel button
  EXPECT_EQ(tmux.WaitForExit(), 4) << tmux.ScreenText();
  const std::string after = After(tmux);
  EXPECT_NE(after.find("orderkit: COM2 dev/COM2: no modem answered (no OK to AT&F)"),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("orderkit: COM1 dev/COM1: no such device"), std::string::npos) << after;
}

// The service run says what became of the order in its last line.
TEST_F(OrderEnd, ServiceRunEndsWithOrderSent) {
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  sim_.Start(dir_, "ok");
  TmuxSession tmux(OrderkitCommand(" x"), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.started());
  ASSERT_NO_FATAL_FAILURE(AnswerUntilDialing(tmux));
  ASSERT_TRUE(tmux.WaitFor("Thank you for ordering", 60000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
  const std::string after = After(tmux);
  EXPECT_NE(after.find("orderkit: order sent"), std::string::npos) << after;
  EXPECT_EQ(after.find("orderkit: COM"), std::string::npos) << after;
  EXPECT_EQ(Received(), kStoredOrder);
}

TEST_F(OrderEnd, ServiceRunQuitAfterAFailedCallIsNotSent) {
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  sim_.Start(dir_, "busy,dial-delay=200");
  TmuxSession tmux(OrderkitCommand(" x"), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.started());
  ASSERT_NO_FATAL_FAILURE(AnswerUntilDialing(tmux));
  ASSERT_TRUE(tmux.WaitFor("Call failed", 120000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Order failed.", 10000)) << tmux.ScreenText();
  tmux.SendKeys("M-q");
  EXPECT_EQ(tmux.WaitForExit(), 4) << tmux.ScreenText();
  EXPECT_NE(After(tmux).find("orderkit: order not sent: the user chose Quit after the call failed"),
            std::string::npos)
      << After(tmux);
}

// With nothing to send the service run says so before the port is opened:
// nothing is dialed, nothing written, and the status is the fault's.
TEST_F(OrderEnd, ServiceRunWithoutAnOrderSaysSoAndDialsNothing) {
  const struct {
    const char* record;  // nullptr: no TELVDLG.DAT
    const char* why;
  } cases[] = {
      {nullptr, "TELVDLG.DAT is not in this folder"},
      {"", "TELVDLG.DAT is empty"},
      {"[SYSTEM]\r\nVersion=1.0\r\n", "TELVDLG.DAT holds no order (no section ORDER)"},
  };
  sim_.Start(dir_, "ok");
  for (const auto& c : cases) {
    const std::string label = c.record ? std::string("[") + c.record + "]" : "no file";
    fs::remove(dir_ / "TELVDLG.DAT");
    if (c.record) Spit(dir_ / "TELVDLG.DAT", c.record);
    // The folder's lock file is made by the first start, before anything is checked.
    std::vector<std::string> names = {"orderkit.lck"};
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename() != "orderkit.lck") names.push_back(e.path().filename());
    }
    TmuxSession tmux(OrderkitCommand(" x"), 80, 25, dir_.string());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitFor("Alternate")) << tmux.ScreenText();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("There is no order to send:", 10000)) << label << tmux.ScreenText();
    tmux.SendKeys("Enter");
    EXPECT_EQ(tmux.WaitForExit(), 1) << label << tmux.ScreenText();
    EXPECT_NE(After(tmux).find(std::string("orderkit: order not sent: ") + c.why),
              std::string::npos)
        << label << After(tmux);
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(dir_)) after.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, names) << label;
    if (c.record) {
      EXPECT_EQ(Slurp(dir_ / "TELVDLG.DAT"), c.record) << label;
    }
  }
  EXPECT_EQ(sim_.Log().find("dial AT"), std::string::npos) << sim_.Log();
  EXPECT_EQ(sim_.Log().find("port opened by the program"), std::string::npos) << sim_.Log();
}

}  // namespace
}  // namespace orderkit::e2e
