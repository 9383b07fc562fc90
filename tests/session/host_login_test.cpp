#include <gtest/gtest.h>

#include "session/call_fixture.h"

namespace orderkit::session {
namespace {

using testing::CallRig;

// Dials the simulated host so the log-in can start.
Session& Connected(CallRig& rig, const std::string& scenario) {
  rig.Add(1, scenario);
  Session& s = rig.Open(1);
  EXPECT_TRUE(s.DialHost(CallRig::OrderFields())) << scenario;
  return s;
}

TEST(HostLogin, TheHostAcceptsTheRecord) {
  CallRig rig;
  Session& s = Connected(rig, "user=abc");
  EXPECT_TRUE(s.HostLogin(CallRig::OrderFields()));
  const auto status = rig.sim.Port(1)->Status();
  EXPECT_EQ(status.records_seen, 1);
  EXPECT_TRUE(status.last_verdict.ok) << status.last_verdict.reason;
  // The record goes out once, ending in a line feed only.
  const auto records = rig.pump.SentContaining("|ordfast|1.00|DOS|");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].bytes.back(), '\n');
  EXPECT_EQ(records[0].bytes.find('\r'), std::string::npos);
}

TEST(HostLogin, RecordCarriesTheClockAndTheDialString) {
  CallRig rig;
  rig.clock.SetDateTime({1996, 3, 7, 14, 5, 0, 0});
  Session& s = Connected(rig, "clock-skew=-1");
  EXPECT_TRUE(s.HostLogin(CallRig::OrderFields()));
  const auto records = rig.pump.SentContaining("|ordfast|");
  ASSERT_EQ(records.size(), 1u);
  // The dial and log-in above took a few virtual seconds past 14:05:00.
  EXPECT_EQ(records[0].bytes.substr(0, 33), "abc|ordfast|1.00|DOS|03/07/96|14:")
      << records[0].bytes;
  EXPECT_EQ(records[0].bytes.substr(38), "|ATDT,18005551234||\n") << records[0].bytes;
}

TEST(HostLogin, B0100AloneCountsAsAcceptance) {
  CallRig rig;
  Session& s = Connected(rig, "host=b0100");
  EXPECT_TRUE(s.HostLogin(CallRig::OrderFields()));
  EXPECT_EQ(rig.pump.SentContaining("|ordfast|").size(), 1u);
}

TEST(HostLogin, RejectedRecordIsSentSixTimesThenFails) {
  CallRig rig;
  Session& s = Connected(rig, "host=reject");
  const double start = rig.Seconds();
  EXPECT_FALSE(s.HostLogin(CallRig::OrderFields()));
  EXPECT_EQ(rig.pump.SentContaining("|ordfast|").size(), 6u);
  EXPECT_GT(rig.Seconds() - start, 55.0);
  EXPECT_LT(rig.Seconds() - start, 62.0);
}

TEST(HostLogin, NoPromptForAMinuteFails) {
  CallRig rig;
  Session& s = Connected(rig, "host=silent");
  const double start = rig.Seconds();
  EXPECT_FALSE(s.HostLogin(CallRig::OrderFields()));
  EXPECT_GT(rig.Seconds() - start, 59.0);
  EXPECT_LT(rig.Seconds() - start, 61.0);
  EXPECT_TRUE(rig.pump.SentContaining("|ordfast|").empty());
}

TEST(HostLogin, CarrierLostEndsTheWaitForAcceptance) {
  CallRig rig;
  Session& s = Connected(rig, "host=silent,drop-after=0");
  // Prompt delivered by hand; the first byte of the record drops the line.
  rig.sim.Port(1)->line()->Deliver("\r\nlogin: ");
  const double start = rig.Seconds();
  EXPECT_FALSE(s.HostLogin(CallRig::OrderFields()));
  EXPECT_FALSE(rig.state.CarrierDetect);
  // One pass of two sends, not three passes.
  EXPECT_EQ(rig.pump.SentContaining("|ordfast|").size(), 2u);
  EXPECT_LT(rig.Seconds() - start, 21.0);
}

TEST(HostLogin, CarrierLostWhileWaitingForThePrompt) {
  CallRig rig;
  Session& s = Connected(rig, "host=silent");
  // The modem hangs up when DTR drops; the next missed prompt sees no carrier.
  rig.pump.At(rig.clock.MonotonicMs() + 8000, [&] {
    int16_t status = 0;
    rig.com->ComDropDTR(rig.state.CommPort, status);
  });
  const double start = rig.Seconds();
  EXPECT_FALSE(s.HostLogin(CallRig::OrderFields()));
  EXPECT_LT(rig.Seconds() - start, 13.0);
  EXPECT_TRUE(rig.pump.SentContaining("|ordfast|").empty());
}

}  // namespace
}  // namespace orderkit::session
