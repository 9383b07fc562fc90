#include <gtest/gtest.h>

#include "serial/virtual_device.h"
#include "session/call_fixture.h"

namespace orderkit::session {
namespace {

using testing::CallRig;
using testing::EndsTheProgramForQuit;

constexpr char kSettings[] =
    "[ORDERKIT]\r\nPhone_number=8005551234\r\nLogin1=abc\r\n[Modem]\r\nDial Type=1\r\n";
constexpr char kOrder[] = "[ORDER]\r\nName=Ann Example\r\n";

void WriteFiles(CallRig& rig, const std::string& settings = kSettings) {
  rig.dir.Write("TELVANE.INI", settings);
  rig.dir.Write("TELVDLG.DAT", kOrder);
}

TEST(OrderFailureText, PadsTheChoiceLines) {
  EXPECT_EQ(OrderFailureText(false),
            "Order failed.\r\r\rChoose 'Retry' to try again,    \r\r'Print' to print the order "
            "form,\r\r'Quit' to exit.                 ");
  EXPECT_EQ(OrderFailureText(true).substr(0, 31), "Your order has been cancelled.\r");
}

TEST(PlaceOrderCall, SendsTheOrderAndLeavesNoCommandFile) {
  CallRig rig;
  WriteFiles(rig);
  rig.Add(1, "user=abc");
  Session& s = rig.Open(1);
  EXPECT_TRUE(s.PlaceOrderCall());
  EXPECT_EQ(rig.setup.setups(), 1);
  EXPECT_EQ(rig.screen.slides, std::vector<std::string>{"ORDER"});
  EXPECT_TRUE(rig.screen.asked.empty());
  EXPECT_TRUE(rig.screen.messages.empty());
  EXPECT_EQ(rig.dir.Read("comm.inp"), "<missing>");
  EXPECT_TRUE(rig.sim.Port(1)->Status().last_verdict.ok);
  // Hung up before the closing message is shown, which may wait for long.
  EXPECT_FALSE(rig.sim.Port(1)->Status().online);
}

TEST(PlaceOrderCall, NoPhoneNumberSaysSoAndMakesNoCall) {
  for (const char* settings : {"[Modem]\r\nDial Type=1\r\n",
                               "[ORDERKIT]\r\nPhone_number=\r\n[Modem]\r\nDial Type=1\r\n"}) {
    SCOPED_TRACE(settings);
    CallRig rig;
    WriteFiles(rig, settings);
    rig.Add(1, "");
    Session& s = rig.Open(1);
    const OrderOutcome outcome = s.PlaceOrderCall();
    EXPECT_EQ(outcome.end, OrderEnd::kNotSent);
    EXPECT_EQ(rig.setup.setups(), 1);
    EXPECT_EQ(rig.screen.messages,
              std::vector<std::string>{"No telephone number is set\r(Phone_number in "
                                       "TELVANE.INI),\rso no call was made."});
    EXPECT_TRUE(rig.screen.asked.empty());
    EXPECT_TRUE(rig.pump.Sent().empty());
    EXPECT_EQ(rig.dir.Read("comm.inp"), "<missing>");
  }
}

TEST(PlaceOrderCall, CommandFileThatCannotBeCreatedIsTold) {
  CallRig rig;
  WriteFiles(rig);
  rig.Add(1, "");
  rig.Start();
  Session s(*rig.line, rig.clock, rig.pump, rig.screen, rig.setup, rig.LoadSettings(),
            {"no-dir/comm.inp"});
  EXPECT_FALSE(s.PlaceOrderCall());
  EXPECT_EQ(
      rig.screen.messages,
      std::vector<std::string>{"Error  2 creating no-dir/comm.inp: No such file or directory"});
  EXPECT_TRUE(rig.screen.asked.empty());
}

// The call dials with what the telephone setup just stored, from memory:
// a change another program makes to TELVANE.INI meanwhile is not seen.
TEST(PlaceOrderCall, DialsWithTheTelephoneSetupJustStored) {
  CallRig rig;
  WriteFiles(rig);
  rig.Add(1, "user=abc");
  rig.setup.on_show = [&rig](TelephoneSettings& stored) {
    ASSERT_TRUE(SaveTelephoneSettings("9", "0", "1", stored));
    rig.dir.Write("TELVANE.INI", "[ORDERKIT]\r\nPhone_number=5550000\r\n");
  };
  Session& s = rig.Open(1);
  EXPECT_TRUE(s.PlaceOrderCall());
  EXPECT_EQ(rig.setup.setups(), 1);
  EXPECT_FALSE(rig.pump.SentContaining("ATDP9,18005551234\r").empty());
  EXPECT_TRUE(rig.pump.SentContaining("5550000").empty());
}

// A retry's telephone setup opens on what the last one stored, and the
// redial uses it.
TEST(PlaceOrderCall, RetryShowsTheSetupWhatItStoredLast) {
  CallRig rig;
  WriteFiles(rig);
  rig.Add(1, "nodialtone");
  rig.setup.on_show = [&rig](TelephoneSettings& stored) {
    if (rig.setup.setups() == 1) {
      ASSERT_TRUE(SaveTelephoneSettings("9", "0", "1", stored));
    }
  };
  Session& s = rig.Open(1);
  rig.screen.answers = {0, 2};  // Retry, then Quit
  EXPECT_FALSE(s.PlaceOrderCall());
  ASSERT_EQ(rig.setup.setups(), 2);
  EXPECT_EQ(rig.setup.shown[0].dial_type, "1");
  EXPECT_EQ(rig.setup.shown[1].toll_free_prefix, "9");
  EXPECT_EQ(rig.setup.shown[1].dial_type, "0");
  EXPECT_EQ(rig.TraceCount(1, "dial ATDP9,18005551234"), rig.TraceCount(1, "dial AT"));
}

// Only an order kept back by a fault makes the run end with a failure
// status: not one the user printed, nor one without a phone number.
TEST(PlaceOrderCall, OnlyAFaultCountsAsNotSentForAFault) {
  {
    CallRig rig;
    WriteFiles(rig);
    rig.Add(1, "");
    rig.Start();
    Session s(*rig.line, rig.clock, rig.pump, rig.screen, rig.setup, rig.LoadSettings(),
              {"no-dir/comm.inp"});
    EXPECT_EQ(s.PlaceOrderCall().end, OrderEnd::kFault);
  }
  {
    CallRig rig;
    WriteFiles(rig);
    rig.Add(1, "nodialtone");
    Session& s = rig.Open(1);
    rig.screen.answers = {1};
    rig.screen.print_result = true;
    EXPECT_EQ(s.PlaceOrderCall().end, OrderEnd::kPrinted);
  }
  {
    CallRig rig;
    WriteFiles(rig, "[Modem]\r\nDial Type=1\r\n");
    rig.Add(1, "");
    Session& s = rig.Open(1);
    EXPECT_EQ(s.PlaceOrderCall().end, OrderEnd::kNotSent);
  }
}

// The box comes up with the command file still there and the port closed.
TEST(PlaceOrderCall, FailedCallOffersPrintThenQuit) {
  CallRig rig;
  WriteFiles(rig);
  rig.Add(1, "nodialtone");
  std::vector<std::string> files_at_box;
  std::vector<bool> open_at_box;
  rig.screen.on_ask = [&](const std::string&) {
    files_at_box.push_back(rig.dir.Read("comm.inp"));
    open_at_box.push_back(rig.sim.Port(1)->line()->IsOpen());
    return rig.screen.answers.Next();
  };
  Session& s = rig.Open(1);
  rig.screen.answers = {1, 2};  // Print (fails), Quit
  rig.screen.print_result = false;
  const OrderOutcome outcome = s.PlaceOrderCall();
  EXPECT_FALSE(outcome);
  EXPECT_EQ(rig.screen.messages, std::vector<std::string>{"Call failed"});
  ASSERT_EQ(rig.screen.asked.size(), 2u);
  EXPECT_EQ(rig.screen.asked[0], OrderFailureText(false));
  EXPECT_EQ(rig.screen.asked[1], OrderFailureText(false));
  EXPECT_EQ(rig.screen.prints, 1);
  EXPECT_TRUE(EndsTheProgramForQuit(outcome)) << outcome.reason;
  const std::string line = "4|Calling Telvane Host||ATDT,18005551234|AT&FX4L3|abc||35|3|3||" +
                           CallRig::dirname() + "/TELVDLG.DAT|0|O|\r\n";
  EXPECT_EQ(files_at_box, (std::vector<std::string>{line, line}));
  EXPECT_EQ(open_at_box, (std::vector<bool>{false, false}));
}

TEST(PlaceOrderCall, SuccessfulPrintEndsTheCallWithoutExit) {
  CallRig rig;
  WriteFiles(rig);
  rig.Add(1, "nodialtone");
  Session& s = rig.Open(1);
  rig.screen.answers = {1};
  rig.screen.print_result = true;
  const OrderOutcome outcome = s.PlaceOrderCall();
  EXPECT_FALSE(outcome);
  EXPECT_EQ(rig.screen.prints, 1);
  EXPECT_FALSE(EndsTheProgramForQuit(outcome)) << outcome.reason;
  EXPECT_EQ(rig.screen.asked.size(), 1u);
}

TEST(PlaceOrderCall, RetryAfterACancelStartsAFreshCall) {
  CallRig rig;
  WriteFiles(rig);
  rig.Add(1, "user=abc");
  Session& s = rig.Open(1);
  // Cancel confirmed while the modem is being set up.
  rig.pump.At(rig.clock.MonotonicMs() + 1500, [&] { rig.state.CancelRequested = kTrue; });
  rig.screen.answers = {0};  // Retry
  rig.sim.Port(1)->line()->ClearLog();
  EXPECT_TRUE(s.PlaceOrderCall());
  ASSERT_EQ(rig.screen.asked.size(), 1u);
  EXPECT_EQ(rig.screen.asked[0], OrderFailureText(true));
  EXPECT_TRUE(rig.screen.messages.empty());  // a cancel is not a failed call
  EXPECT_EQ(rig.setup.setups(), 2);
  EXPECT_FALSE(rig.state.CancelRequested);
  EXPECT_EQ(rig.dir.Read("comm.inp"), "<missing>");
  // The port was closed (hanging up) and opened again before the retry.
  bool closed = false, reopened = false;
  for (const auto& e : rig.sim.Port(1)->line()->Log()) {
    if (e.kind == serial::VirtualEvent::kClose) closed = true;
    if (closed && e.kind == serial::VirtualEvent::kOpen) reopened = true;
  }
  EXPECT_TRUE(reopened);
}

TEST(PlaceOrderCall, BoxClosedWithoutAButtonCountsAsRetry) {
  CallRig rig;
  WriteFiles(rig);
  rig.Add(1, "nodialtone");
  Session& s = rig.Open(1);
  rig.screen.answers = {-1, 2};
  const OrderOutcome outcome = s.PlaceOrderCall();
  EXPECT_FALSE(outcome);
  EXPECT_EQ(rig.setup.setups(), 2);
  EXPECT_EQ(rig.TraceCount(1, "dial AT"), 2);
  EXPECT_TRUE(EndsTheProgramForQuit(outcome)) << outcome.reason;
}

}  // namespace
}  // namespace orderkit::session
