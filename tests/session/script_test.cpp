#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "serial/virtual_device.h"
#include "session/call_fixture.h"
#include "tools/modemsim/rz_process.h"

namespace orderkit::session {
namespace {

using testing::CallRig;

constexpr char kOrder[] =
    "[ORDER]\r\nName=Ann Example\r\nCard=4111111111111111\r\n[System]\r\nOrderDate=3/7/96\r\n";

std::string OrderLine() {
  OrderCallSettings s{"Telvane Host",
                      "ATDT,18005551234",
                      "AT&FX4L3",
                      "abc",
                      "",
                      CallRig::dirname() + "/TELVDLG.DAT"};
  return BuildOrderCommandLine(s);
}

// What arrived in the host's inbox for the last call, or "<missing>".
// The host's receiver is a real process: give it real time to finish.
std::string Received(CallRig& rig) {
  auto status = rig.sim.Port(1)->Status();
  for (int i = 0; i < 500 && status.upload_exit_code < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    status = rig.sim.Port(1)->Status();
  }
  if (status.call_dir.empty()) return "<missing>";
  // The receiver files a name sent in capitals in lower case.
  std::string listing;
  for (const auto& e : std::filesystem::directory_iterator(status.call_dir)) {
    const std::string name = e.path().filename().string();
    if (platform::WildcardMatch("TELVDLG.DAT", name)) return rig.dir.Read(e.path().string());
    listing += name + " ";
  }
  return "<missing; folder holds: " + listing + ">";
}

TEST(OrderCommand, AttemptsFollowField9) {
  struct Case {
    std::string field9;
    int dials;
  } cases[] = {{"0", 4}, {"1", 4}, {"3", 4}, {"2", 3}};
  for (const auto& c : cases) {
    CallRig rig;
    rig.Add(1, "host=reject");
    Session& s = rig.Open(1);
    CommandFields f = CallRig::OrderFields();
    f[kFieldSessionAttempts] = c.field9;
    const std::string line = CallRig::CommandLine(f);
    EXPECT_FALSE(s.RunCommand(line)) << "field 9 '" << c.field9 << "'";
    EXPECT_EQ(rig.TraceCount(1, "dial AT"), c.dials) << "field 9 '" << c.field9 << "'";
    EXPECT_FALSE(rig.state.OffHook);
    EXPECT_TRUE(rig.screen.messages.empty()) << rig.screen.messages[0];
  }
}

// Still on line after a failed log-in, the modem would pass the redial's
// "AT" to the host; DTR is dropped first, which hangs it up.
TEST(OrderCommand, RedialAfterAFailedLogInHangsUpFirst) {
  CallRig rig;
  rig.Add(1, "host=reject");
  Session& s = rig.Open(1);
  CommandFields f = CallRig::OrderFields();
  f[kFieldSessionAttempts] = "2";
  const std::string line = CallRig::CommandLine(f);
  EXPECT_FALSE(s.RunCommand(line));
  std::string events;  // D: a dial went out, d: DTR dropped, u: DTR raised
  for (const auto& e : rig.sim.Port(1)->line()->Log()) {
    if (e.kind == serial::VirtualEvent::kWrite &&
        e.bytes.find("ATDT,18005551234\r") != std::string::npos) {
      events += 'D';
    }
    if (e.kind == serial::VirtualEvent::kDtr && !events.empty()) events += e.on ? 'u' : 'd';
  }
  EXPECT_EQ(events, "DduDduD");
  EXPECT_EQ(rig.TraceCount(1, "hang-up: DTR off"), 2);
}

// A host that refuses the log-in, or never prompts, keeps the line: the
// modem stays on line and would pass the redial's "AT" to the host. Where
// the modem sees DTR, holding it low hangs up; where it does not (a
// pseudo-terminal, a raw TCP port), "+++" between two guard times and
// "ATH0" do. Either way every attempt is a real dial.
TEST(OrderCommand, EveryAttemptRedialsWhetherOrNotTheModemSeesDtr) {
  struct Case {
    std::string scenario;
    int dtr_hangups, escapes;
  } cases[] = {{"host=reject", 3, 0}, {"host=reject,nodtr", 0, 3}, {"host=silent,nodtr", 0, 3}};
  for (const auto& c : cases) {
    CallRig rig;
    rig.Add(1, c.scenario);
    Session& s = rig.Open(1);
    EXPECT_FALSE(s.RunCommand(OrderLine())) << c.scenario;
    EXPECT_EQ(rig.TraceCount(1, "dial ATDT,18005551234"), 4) << c.scenario;
    EXPECT_EQ(rig.TraceCount(1, "hang-up: DTR off"), c.dtr_hangups) << c.scenario;
    EXPECT_EQ(rig.TraceCount(1, "escape: command mode"), c.escapes) << c.scenario;
    EXPECT_EQ(rig.TraceCount(1, "hang-up: ATH0"), c.escapes) << c.scenario;
    EXPECT_TRUE(rig.screen.messages.empty()) << c.scenario << ": " << rig.screen.messages[0];
    // The escape's silence: nothing went out in the second before "+++"
    // and none until the modem's OK.
    const auto& sent = rig.pump.Sent();
    for (size_t i = 0; i < sent.size(); ++i) {
      if (sent[i].bytes != "+++") continue;
      ASSERT_GT(i, 0u);
      EXPECT_GE(sent[i].ms - sent[i - 1].ms, 1000) << c.scenario;
      ASSERT_LT(i + 1, sent.size());
      EXPECT_GE(sent[i + 1].ms - sent[i].ms, 1000) << c.scenario;
      EXPECT_EQ(sent[i + 1].bytes.substr(0, 4), "ATH0") << c.scenario;
    }
  }
}

TEST(OrderCommand, AnOrderWhoseFirstLogInIsRefusedArrivesOnTheSecondAttempt) {
  for (const std::string scenario : {"reject=1,user=abc", "reject=1,user=abc,nodtr"}) {
    CallRig rig;
    rig.dir.Write("TELVDLG.DAT", kOrder);
    rig.Add(1, scenario);
    Session& s = rig.Open(1);
    EXPECT_TRUE(s.RunCommand(OrderLine())) << scenario;
    EXPECT_EQ(rig.TraceCount(1, "dial ATDT,18005551234"), 2) << scenario;
    EXPECT_EQ(rig.sim.Port(1)->Status().call_name, "call-002") << scenario;
    EXPECT_EQ(Received(rig), kOrder) << scenario;
  }
}

TEST(OrderCommand, CancelDuringTheLogInEndsTheCommandQuietly) {
  CallRig rig;
  rig.Add(1, "host=silent");
  Session& s = rig.Open(1);
  rig.pump.At(rig.clock.MonotonicMs() + 15000, [&] { rig.state.CancelRequested = kTrue; });
  EXPECT_FALSE(s.RunCommand(OrderLine()));
  EXPECT_LT(rig.Seconds(), 20.0);
  EXPECT_EQ(rig.TraceCount(1, "dial AT"), 1);
  EXPECT_TRUE(rig.screen.messages.empty());
  EXPECT_FALSE(rig.state.OffHook);
}

TEST(OrderCommand, FailedDialEndsTheCommandAtOnceWithCallFailed) {
  CallRig rig;
  rig.Add(1, "nodialtone");
  Session& s = rig.Open(1);
  EXPECT_FALSE(s.RunCommand(OrderLine()));
  EXPECT_EQ(rig.TraceCount(1, "dial AT"), 1);
  EXPECT_EQ(rig.screen.messages, std::vector<std::string>{"Call failed"});
  EXPECT_FALSE(rig.state.OffHook);
}

TEST(OrderCommand, UploadsTheOrderFileToTheHost) {
  CallRig rig;
  rig.dir.Write("TELVDLG.DAT", kOrder);
  rig.Add(1, "user=abc");
  Session& s = rig.Open(1);
  ASSERT_TRUE(s.RunCommand(OrderLine()))
      << (rig.screen.messages.empty() ? "" : rig.screen.messages[0]);
  EXPECT_EQ(Received(rig), kOrder);
  EXPECT_EQ(rig.sim.Port(1)->Status().upload_exit_code, 0);
  EXPECT_FALSE(rig.state.OffHook);
  EXPECT_FALSE(rig.state.TransferActive);
  const std::vector<std::string> want = {
      "Calling Telvane Host ", "Calling Telvane Host ", "Calling Telvane Host ...connected",
      "Calling Telvane Host ...logged on", "Sending Order information "};
  EXPECT_EQ(rig.screen.statuses, want);
  // The sender's status hook let events run during the transfer.
  EXPECT_GT(rig.pump.do_events(), 0);
}

// The host's receiver is a real process and may be slow to start on a
// loaded machine: here it takes three seconds before it reads a byte. The
// rig's virtual clock must wait for it, so the sender's time-outs (on that
// clock) do not run out meanwhile and the order goes on the first try.
TEST(OrderCommand, AReceiverSlowToStartStillGetsTheOrderFirstTime) {
  CallRig rig;
  const std::string rz = modemsim::FindProgram("rz");
  ASSERT_FALSE(rz.empty()) << "rz not found (install lrzsz)";
  const std::string bin = rig.dir.path() + "/slow-bin";
  std::filesystem::create_directory(bin);
  rig.dir.Write("slow-bin/rz", "#!/bin/sh\nsleep 3\nexec " + rz + " \"$@\"\n");
  std::filesystem::permissions(bin + "/rz", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string old_path = path != nullptr ? path : "/usr/bin:/bin";
  ::setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  struct RestorePath {
    std::string path;
    ~RestorePath() { ::setenv("PATH", path.c_str(), 1); }
  } restore{old_path};

  rig.dir.Write("TELVDLG.DAT", kOrder);
  rig.Add(1, "user=abc");
  Session& s = rig.Open(1);
  EXPECT_TRUE(s.RunCommand(OrderLine()));
  EXPECT_TRUE(rig.screen.messages.empty()) << rig.screen.messages[0];
  EXPECT_EQ(rig.TraceCount(1, "dial AT"), 1);
  EXPECT_EQ(Received(rig), kOrder);
}

TEST(OrderCommand, AFailedUploadIsToldAndTheCallTriedAgain) {
  CallRig rig;
  rig.dir.Write("TELVDLG.DAT", std::string(20000, 'x'));
  rig.Add(1, "drop-upload=2000");
  Session& s = rig.Open(1);
  CommandFields f = CallRig::OrderFields();
  f[kFieldSessionAttempts] = "2";
  const std::string line = CallRig::CommandLine(f);
  EXPECT_FALSE(s.RunCommand(line));
  EXPECT_EQ(rig.TraceCount(1, "dial AT"), 3);
  ASSERT_EQ(rig.screen.messages.size(), 3u);
  for (const auto& m : rig.screen.messages) EXPECT_EQ(m, "Error sending file.\r\rRetrying...");
}

// After the drop the modem, back in command mode, still echoes for a while
// what reached it late (the upload's tail, as through a port server that
// held some). The redial waits until it is quiet, so the modem's "OK" is
// not lost behind the echo in the reply buffer.
TEST(OrderCommand, TheRedialWaitsUntilTheModemHasStoppedEchoing) {
  CallRig rig;
  rig.dir.Write("TELVDLG.DAT", std::string(20000, 'x'));
  rig.Add(1, "drop-upload=2000");
  int64_t echo_until = -1, last_echo_ms = -1;
  rig.pump.OnTick([&] {
    // From the first tick after the upload failed.
    if (echo_until < 0 && !rig.screen.messages.empty()) echo_until = rig.clock.MonotonicMs() + 600;
    if (echo_until < 0 || rig.clock.MonotonicMs() >= echo_until) return;
    ASSERT_TRUE(rig.sim.Port(1)->line()->Deliver(std::string(300, 'x')));
    last_echo_ms = rig.clock.MonotonicMs();
  });
  Session& s = rig.Open(1);
  CommandFields f = CallRig::OrderFields();
  f[kFieldSessionAttempts] = "2";
  EXPECT_FALSE(s.RunCommand(CallRig::CommandLine(f)));
  ASSERT_GT(last_echo_ms, 0);
  EXPECT_EQ(rig.TraceCount(1, "dial AT"), 3);
  const auto ats = rig.pump.SentContaining("AT\r");
  ASSERT_GE(ats.size(), 2u);
  EXPECT_GT(ats[1].ms, last_echo_ms) << "the redial talked over the echo";
  ASSERT_EQ(rig.screen.messages.size(), 3u);
  for (const auto& m : rig.screen.messages) EXPECT_EQ(m, "Error sending file.\r\rRetrying...");
}

// Cancel confirmed in the wait window while the order is being sent: the
// upload ends as failed at once, without the retry message and without
// another dial, so the call's Retry/Print/Quit box follows.
TEST(OrderCommand, CancelDuringTheUploadEndsTheCommandQuietly) {
  CallRig rig;
  rig.dir.Write("TELVDLG.DAT", std::string(200000, 'x'));
  rig.Add(1, "user=abc");
  Session& s = rig.Open(1);
  int events_in_transfer = 0;
  // The status hook runs the loop once a timer tick: each run here moves the
  // clock a tick on, so the next hook call runs it again.
  rig.pump.OnDoEvents([&] {
    if (!rig.state.TransferActive) return;
    rig.clock.Advance(orderkit::testing::SimPump::kTickMs);
    if (++events_in_transfer == 20) rig.state.CancelRequested = kTrue;
  });
  EXPECT_FALSE(s.RunCommand(OrderLine()));
  rig.pump.OnDoEvents(nullptr);
  EXPECT_GE(events_in_transfer, 20);
  EXPECT_EQ(rig.TraceCount(1, "dial AT"), 1);
  EXPECT_TRUE(rig.screen.messages.empty()) << rig.screen.messages[0];
  EXPECT_FALSE(rig.state.OffHook);
  EXPECT_FALSE(rig.state.TransferActive);
  EXPECT_NE(Received(rig), std::string(200000, 'x')) << "the whole order went through";
}

// The sender calls its status hook for every subpacket; the loop has nothing
// due more often than the wait window's timer ticks, so the hook runs it at
// most once a tick of the clock (here the clock moves only while the
// program waits).
TEST(OrderCommand, TheUploadHookRunsTheLoopAtMostOnceATick) {
  CallRig rig;
  rig.dir.Write("TELVDLG.DAT", std::string(200000, 'x'));
  rig.Add(1, "user=abc");
  Session& s = rig.Open(1);
  int events_in_transfer = 0;
  int64_t first_ms = -1, last_ms = -1;
  rig.pump.OnDoEvents([&] {
    if (!rig.state.TransferActive) return;
    ++events_in_transfer;
    last_ms = rig.clock.MonotonicMs();
    if (first_ms < 0) first_ms = last_ms;
  });
  ASSERT_TRUE(s.RunCommand(OrderLine()))
      << (rig.screen.messages.empty() ? "" : rig.screen.messages[0]);
  rig.pump.OnDoEvents(nullptr);
  EXPECT_EQ(Received(rig), std::string(200000, 'x'));
  ASSERT_GT(events_in_transfer, 0);
  EXPECT_LE(events_in_transfer, 1 + (last_ms - first_ms) / orderkit::testing::SimPump::kTickMs)
      << "over " << last_ms - first_ms << " ms of the clock";
}

TEST(OrderCommand, NoPromptAtAllTakesAboutAMinutePerAttempt) {
  CallRig rig;
  rig.Add(1, "host=silent");
  Session& s = rig.Open(1);
  CommandFields f = CallRig::OrderFields();
  f[kFieldSessionAttempts] = "2";
  const std::string line = CallRig::CommandLine(f);
  EXPECT_FALSE(s.RunCommand(line));
  EXPECT_EQ(rig.TraceCount(1, "dial AT"), 3);
  EXPECT_GT(rig.Seconds(), 180.0);
  EXPECT_LT(rig.Seconds(), 230.0);
}

TEST(HandleComm, EmptyFirstLineSucceedsWithoutDialing) {
  CallRig rig;
  rig.Add(1, "");
  Session& s = rig.Open(1);
  rig.dir.Write("comm.inp", "\r\n" + OrderLine() + "\r\n");
  EXPECT_TRUE(s.HandleComm("comm.inp"));
  EXPECT_EQ(rig.TraceCount(1, "dial AT"), 0);
  EXPECT_TRUE(rig.pump.Sent().empty());
}

TEST(HandleComm, EmptyFileSucceeds) {
  CallRig rig;
  rig.Add(1, "");
  Session& s = rig.Open(1);
  rig.dir.Write("comm.inp", "");
  EXPECT_TRUE(s.HandleComm("comm.inp"));
  EXPECT_TRUE(rig.pump.Sent().empty());
}

TEST(HandleComm, UnknownCodeIsSkippedAndTheNextLineRuns) {
  CallRig rig;
  rig.dir.Write("TELVDLG.DAT", kOrder);
  rig.Add(1, "");
  Session& s = rig.Open(1);
  rig.dir.Write("comm.inp", "7|ATDT5551234|\r\n" + OrderLine() + "\r\n");
  EXPECT_TRUE(s.HandleComm("comm.inp"));
  EXPECT_EQ(rig.TraceCount(1, "dial AT"), 1);
  EXPECT_EQ(Received(rig), kOrder);
}

TEST(HandleComm, StopsAtTheFirstFailingCommand) {
  CallRig rig;
  rig.Add(1, "nodialtone");
  Session& s = rig.Open(1);
  rig.dir.Write("comm.inp", OrderLine() + "\r\n" + OrderLine() + "\r\n");
  EXPECT_FALSE(s.HandleComm("comm.inp"));
  EXPECT_EQ(rig.TraceCount(1, "dial AT"), 1);
}

TEST(HandleComm, MissingFileIsTold) {
  CallRig rig;
  rig.Add(1, "");
  Session& s = rig.Open(1);
  EXPECT_FALSE(s.HandleComm("comm.inp"));
  EXPECT_EQ(rig.screen.messages, std::vector<std::string>{"HandleComm failed to open comm.inp"});
}

TEST(SendFile, MissingFileFailsWithTheMessage) {
  CallRig rig;
  rig.Add(1, "");
  Session& s = rig.Open(1);
  EXPECT_FALSE(s.SendFile(CallRig::dirname() + "/TELVDLG.DAT"));
  EXPECT_EQ(rig.screen.messages, std::vector<std::string>{"Error sending file.\r\rRetrying..."});
  EXPECT_FALSE(rig.state.TransferActive);
}

}  // namespace
}  // namespace orderkit::session
