#include <gtest/gtest.h>

#include "session/call_fixture.h"

namespace orderkit::session {
namespace {

using testing::CallRig;

int Dials(CallRig& rig, int port = 1) { return rig.TraceCount(port, "dial AT"); }

TEST(DialHost, BusyOnEveryAttemptGivesUpAfterThree) {
  CallRig rig;
  rig.Add(1, "busy=3");
  Session& s = rig.Open(1);
  EXPECT_FALSE(s.DialHost(CallRig::OrderFields()));
  EXPECT_EQ(Dials(rig), 3);
  // Each attempt starts again from "AT".
  EXPECT_EQ(rig.TraceCount(1, "< AT&FX4L3"), 3);
  int plain_at = 0;
  for (const std::string& t : rig.Trace(1)) plain_at += t == "< AT";
  EXPECT_EQ(plain_at, 3);
  EXPECT_TRUE(rig.screen.messages.empty());
}

TEST(DialHost, ConnectsWhenTheLineIsFreeOnTheThirdAttempt) {
  CallRig rig;
  rig.Add(1, "busy=2");
  Session& s = rig.Open(1);
  EXPECT_TRUE(s.DialHost(CallRig::OrderFields()));
  EXPECT_EQ(Dials(rig), 3);
  EXPECT_TRUE(rig.state.OffHook);
  EXPECT_EQ(rig.screen.statuses.back(), "Calling Telvane Host ");
}

TEST(DialHost, NoDialtoneEndsAfterOneAttempt) {
  CallRig rig;
  rig.Add(1, "nodialtone");
  Session& s = rig.Open(1);
  EXPECT_FALSE(s.DialHost(CallRig::OrderFields()));
  EXPECT_EQ(Dials(rig), 1);
}

// Both texts in the buffer at once: the list order decides, not arrival.
TEST(DialHost, ConnectWinsOverAnEarlierNoCarrier) {
  for (bool with_connect : {true, false}) {
    CallRig rig;
    rig.Add(1, "dial-silent");
    Session& s = rig.Open(1);
    const std::string answer =
        with_connect ? "\r\nNO CARRIER\r\n\r\nCONNECT 28800\r\n" : "\r\nNO CARRIER\r\n";
    rig.pump.At(rig.clock.MonotonicMs() + 10000, [&] { rig.sim.Port(1)->line()->Deliver(answer); });
    CommandFields f = CallRig::OrderFields();
    f[kFieldDialAttempts] = "1";
    EXPECT_EQ(s.DialHost(f), with_connect) << answer;
    EXPECT_EQ(Dials(rig), 1) << answer;
  }
}

TEST(DialHost, DialWaitOfThirtyMeansFortyFive) {
  struct Case {
    std::string field7;
    double wait;
  } cases[] = {{"30", 45}, {"31", 31}, {"", 45}, {"60", 60}};
  for (const auto& c : cases) {
    CallRig rig;
    rig.Add(1, "dial-silent");
    Session& s = rig.Open(1);
    CommandFields f = CallRig::OrderFields();
    f[kFieldDialWait] = c.field7;
    f[kFieldDialAttempts] = "1";
    EXPECT_FALSE(s.DialHost(f));
    const auto dials = rig.pump.SentContaining("ATDT,18005551234\r");
    ASSERT_EQ(dials.size(), 2u) << "field 7 '" << c.field7 << "'";
    const double gap = (dials[1].ms - dials[0].ms) / 1000.0;
    EXPECT_GT(gap, c.wait - 1) << "field 7 '" << c.field7 << "'";
    EXPECT_LE(gap, c.wait + 0.1) << "field 7 '" << c.field7 << "'";
  }
}

TEST(DialHost, EmptyInitStringSendsABareReturnAndStillWantsOk) {
  CallRig rig;
  rig.Add(1, "");
  rig.state.DebugMode = kTrue;
  Session& s = rig.Open(1);
  EXPECT_FALSE(s.DialHost(CallRig::OrderFields("ATDT,1555", "")));
  int bare = 0;
  for (const auto& c : rig.pump.Sent()) bare += c.bytes == "\r";
  EXPECT_EQ(bare, 3);
  EXPECT_EQ(Dials(rig), 0);
  EXPECT_EQ(rig.screen.messages, std::vector<std::string>{"No OK back from "});
}

TEST(DialHost, NoModemAnswerIsReportedOnlyInDebugMode) {
  for (bool debug : {false, true}) {
    CallRig rig;
    rig.Add(1, "silent");
    rig.state.DebugMode = debug ? kTrue : kFalse;
    Session& s = rig.Open(1);
    const double start = rig.Seconds();
    EXPECT_FALSE(s.DialHost(CallRig::OrderFields()));
    EXPECT_EQ(rig.pump.SentContaining("AT\r").size(), 3u);
    EXPECT_GT(rig.Seconds() - start, 6.0);
    EXPECT_LE(rig.Seconds() - start, 9.1);
    EXPECT_EQ(rig.screen.messages.size(), debug ? 1u : 0u);
    if (debug) {
      EXPECT_EQ(rig.screen.messages[0], "No OK back from AT");
    }
  }
}

TEST(DialHost, CancelEndsTheDialWithoutAMessage) {
  CallRig rig;
  rig.Add(1, "dial-silent");
  rig.state.DebugMode = kTrue;
  Session& s = rig.Open(1);
  rig.pump.At(rig.clock.MonotonicMs() + 8000, [&] { rig.state.CancelRequested = kTrue; });
  EXPECT_FALSE(s.DialHost(CallRig::OrderFields()));
  EXPECT_LT(rig.Seconds(), 9.0);
  EXPECT_EQ(Dials(rig), 1);
  EXPECT_TRUE(rig.screen.messages.empty());
}

}  // namespace
}  // namespace orderkit::session
