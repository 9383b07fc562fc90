// The whole road of one order on a real terminal: orderkit runs in tmux in
// a folder of its own, talking to the simulated modem and ordering host on
// a pseudo-terminal; the host's inbox must hold exactly the order on disk.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"

namespace orderkit::e2e {
namespace {

// Fixture for runs that go through the modem or stop short of it. Each test drives the program by
// waiting for a text on the screen, sending the key meant for that screen, and then judging the
// exit status and the files left in dir_.
class OrderRoad : public DemoFolderTest {
 protected:
  void StartSimulator(const std::string& scenario) { sim_.Start(dir_, scenario); }
  static std::string Orderkit(const std::string& args = "") { return OrderkitCommand(args); }
};

// The " x" run types no order: it takes TELVDLG.DAT as the test wrote it, so that file must exist
// before the program starts.
TEST_F(OrderRoad, ServiceRunSendsTheStoredOrderAndTracesTheDialogue) {
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  StartSimulator("ok");
  TmuxSession tmux(Orderkit(" x"), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.started());
  // An ASSERT, since the next key is meant for this box; sent to any other screen it would answer
  // the wrong question.
  ASSERT_TRUE(tmux.WaitFor("Alternate")) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Telephone Setup", 20000)) << tmux.ScreenText();
  tmux.SendKeys("M-c");
  ASSERT_TRUE(tmux.WaitFor("Thank you for ordering", 60000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();

  // Compared whole, so a changed line ending or a dropped empty field fails as surely as a wrong
  // name.
  EXPECT_EQ(Received(), kStoredOrder);
  const std::string dump = Slurp(dir_ / "MODEM.DMP");
  EXPECT_NE(dump.find("S> ATDT"), std::string::npos) << dump;
  EXPECT_NE(dump.find("R> "), std::string::npos) << dump;
  EXPECT_NE(dump.find("CONNECT"), std::string::npos) << dump;
  EXPECT_NE(dump.find("login:"), std::string::npos) << dump;
  // comm.inp exists while a call is under way, as the signal test checks, and must be gone after a
  // normal end.
  EXPECT_FALSE(fs::exists(dir_ / "comm.inp"));
}

TEST_F(OrderRoad, NormalRunFromATypedOrderToTheClosingMessage) {
  StartSimulator("ok");
  TmuxSession tmux(Orderkit(), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.started());
  // A fatal failure inside the helper returns only from the helper; the macro makes it end this
  // test too.
  ASSERT_NO_FATAL_FAILURE(TypeOrderAndPressOrder(tmux));
  ASSERT_TRUE(tmux.WaitFor("Telephone Setup", 90000)) << tmux.ScreenText();
  tmux.SendKeys("M-c");
  ASSERT_TRUE(tmux.WaitFor("Thank you for ordering", 60000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();

  const std::string order = Slurp(dir_ / "TELVDLG.DAT");
  EXPECT_NE(order.find("203=Hopper\r\n"), std::string::npos) << order;
  EXPECT_NE(order.find("213=1 Harbor Way\r\n"), std::string::npos) << order;
  EXPECT_NE(order.find("216=VA\r\n"), std::string::npos) << order;
  EXPECT_NE(order.find("1256=Visa\r\n"), std::string::npos) << order;
  EXPECT_NE(order.find("1215=" + ExpiryYear() + "\r\n"), std::string::npos) << order;
  EXPECT_NE(order.find("OrderDate="), std::string::npos) << order;
  // The expected text is what the program itself stored, read after its exit, so this holds
  // whatever date it wrote.
  EXPECT_EQ(Received(), order);
  // Exactly 0600: the order carries card details, so a read bit for group or others fails the
  // test.
  EXPECT_EQ(fs::status(dir_ / "TELVDLG.DAT").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(OrderRoad, WithoutAnySerialPortTheProgramSaysSoAndOffersRetryPrintQuit) {
  // No simulator: none of the four ports' devices exists.
  TmuxSession tmux(Orderkit(), 80, 25, dir_.string());
  ASSERT_NO_FATAL_FAILURE(TypeOrderAndPressOrder(tmux));
  ASSERT_TRUE(tmux.WaitFor("No modem found in this computer", 30000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("No modem was found on this computer.", 10000)) << tmux.ScreenText();
  tmux.SendKeys("Escape");  // Quit is the box's cancel button
  EXPECT_EQ(tmux.WaitForExit(), 4) << tmux.ScreenText();
  EXPECT_NE(Slurp(dir_ / "TELVDLG.DAT").find("203=Hopper"), std::string::npos);
}

TEST_F(OrderRoad, ASilentModemEndsInRetryPrintQuitAndQuitRestoresTheTerminal) {
  StartSimulator("silent");
  TmuxSession tmux(Orderkit(), 80, 25, dir_.string());
  ASSERT_NO_FATAL_FAILURE(TypeOrderAndPressOrder(tmux));
  ASSERT_TRUE(tmux.WaitFor("Retry", 120000)) << tmux.ScreenText();
  ASSERT_TRUE(tmux.WaitFor("Quit", 1000)) << tmux.ScreenText();
  tmux.SendKeys("Escape");  // Quit is the box's cancel button
  EXPECT_EQ(tmux.WaitForExit(), 4) << tmux.ScreenText();
  // Back on the normal screen: the desktop and the forms are gone.
  const std::string after = tmux.ScreenText();
  EXPECT_EQ(after.find("\u2591"), std::string::npos) << after;
  EXPECT_EQ(after.find("Ostrel"), std::string::npos) << after;
  EXPECT_FALSE(fs::exists(dir_ / "comm.inp"));
}

// OrderRoad already brings in the gtest Test base, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class Signals : public OrderRoad, public ::testing::WithParamInterface<int> {};

TEST_P(Signals, EndTheCallInOrderAndRestoreTheTerminal) {
  const int sig = GetParam();
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  StartSimulator("ok,dial-delay=60000");
  const fs::path pid_file = dir_ / "orderkit.pid";
  TmuxSession tmux(OrderkitCommandWithPid(pid_file, " x"), 80, 25, dir_.string());
  // The modem takes a minute to answer the dial: the call is under way.
  ASSERT_NO_FATAL_FAILURE(AnswerUntilDialing(tmux));
  ASSERT_TRUE(fs::exists(dir_ / "comm.inp"));
  const pid_t pid = ReadPid(pid_file);
  ASSERT_GT(pid, 0);
  kill(pid, sig);
  EXPECT_EQ(tmux.WaitForExit(), 128 + sig) << tmux.ScreenText();
  // The service run's closing line says what became of the order.
  EXPECT_NE(
      tmux.ScreenText().find("orderkit: order not sent: ended by signal " + std::to_string(sig)),
      std::string::npos)
      << tmux.ScreenText();
  EXPECT_FALSE(fs::exists(dir_ / "comm.inp"));
  EXPECT_EQ(tmux.ScreenText().find("Ostrel"), std::string::npos) << tmux.ScreenText();
  // The port was closed in order: the modem saw DTR drop.
  EXPECT_TRUE(sim_.LogHas("DTR off", 2000)) << sim_.Log();
  EXPECT_EQ(Slurp(dir_ / "TELVDLG.DAT"), kStoredOrder);
}

INSTANTIATE_TEST_SUITE_P(TermHupInt, Signals, ::testing::Values(SIGTERM, SIGHUP, SIGINT));

TEST_F(OrderRoad, CtrlCInTheOrderFormIsOnlyAKey) {
  TmuxSession tmux(Orderkit(), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.WaitFor("First Name:")) << tmux.ScreenText();
  tmux.SendLiteral("\x03");  // Ctrl+C
  tmux.SendLiteral("\x1c");  // Ctrl+backslash
  tmux.SendLiteral("\x1a");  // Ctrl+Z
  tmux.SendLiteral("Ann");
  tmux.WaitQuiet();
  EXPECT_NE(tmux.ScreenText().find("First Name: Ann"), std::string::npos) << tmux.ScreenText();
  tmux.SendKeys("Escape");
  ASSERT_TRUE(tmux.WaitFor("Are you sure you want to cancel?")) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 4) << tmux.ScreenText();
}

}  // namespace
}  // namespace orderkit::e2e
