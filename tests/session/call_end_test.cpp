// Every way a call ends leaves the modem on hook and in command mode, on
// every kind of port, within the hang-up's bound; a carrier lost is heard
// from the modem's words where the port has no DCD.
#include <gtest/gtest.h>

#include "session/call_fixture.h"

namespace orderkit::session {
namespace {

using testing::CallRig;

constexpr char kSettings[] =
    "[ORDERKIT]\r\nPhone_number=8005551234\r\nLogin1=abc\r\n[Modem]\r\nDial Type=1\r\n";
constexpr char kOrder[] = "[ORDER]\r\nName=Ann Example\r\n";

// The kinds of port: a tty whose modem sees DTR and reports DCD; a tty
// whose modem ignores DTR (&D0); a port without modem lines (a
// pseudo-terminal, raw TCP), whose modem sees no DTR either.
struct PortKind {
  const char* name;
  const char* words;
};
constexpr PortKind kKinds[] = {{"tty", ""}, {"tty-&D0", "nodtr,"}, {"pty", "pty,"}};

// The modem's next "AT" gets its own "OK": no call is held, not even in
// command mode after an escape.
void ExpectCommandMode(CallRig& rig, const std::string& what) {
  EXPECT_FALSE(rig.sim.Port(1)->Status().online) << what;
  if (rig.com->TxQueued(1) < 0) rig.line->OpenModemPort(1);  // the choice box closed it
  rig.line->FlushInput(0);
  static const std::vector<std::string> kOk = {"OK"};
  EXPECT_EQ(rig.line->SendAndWait("AT\r", kOk, 1, 3, 0), 1) << what;
  EXPECT_EQ(rig.Trace(1).back(), "> OK") << what;
}

TEST(CallEnd, EveryWayACallEndsHangsUp) {
  enum class End { kSent, kFailed, kCancelled };
  struct Case {
    const char* name;
    End end;
    const char* scenario;
  } cases[] = {{"order sent", End::kSent, "user=abc"},
               {"every attempt failed", End::kFailed, "host=reject"},
               {"cancelled during the log-in", End::kCancelled, "host=silent"}};
  for (const PortKind& kind : kKinds) {
    for (const Case& c : cases) {
      const std::string what = std::string(kind.name) + ", " + c.name;
      CallRig rig;
      rig.dir.Write("TELVANE.INI", kSettings);
      rig.dir.Write("TELVDLG.DAT", kOrder);
      rig.Add(1, std::string(kind.words) + c.scenario);
      bool online_at_box = true;
      rig.screen.on_ask = [&](const std::string&) -> int16_t {
        online_at_box = rig.sim.Port(1)->Status().online;
        return 2;
      };
      Session& s = rig.Open(1);
      if (c.end == End::kCancelled) {
        rig.pump.OnTick([&rig, done = false]() mutable {
          if (done || !rig.sim.Port(1)->Status().online) return;
          rig.state.CancelRequested = kTrue;
          done = true;
        });
      }
      const bool sent = static_cast<bool>(s.PlaceOrderCall());
      rig.pump.OnTick(nullptr);
      EXPECT_EQ(sent, c.end == End::kSent) << what;
      if (c.end != End::kSent) {
        EXPECT_FALSE(online_at_box) << what;
      }
      rig.state.CancelRequested = kFalse;
      ExpectCommandMode(rig, what);
    }
  }
}

// The hang-up at the end of a call, timed on each kind of port: a DTR drop
// that DCD confirms, or the escape where nothing confirms it.
TEST(CallEnd, HangUpStaysWithinItsBound) {
  struct Case {
    const char* name;
    const char* scenario;
    bool escapes;
    double user_bound_s;
  } cases[] = {
      {"tty", "", false, 1.3},
      {"tty, S25 1.5 s", "s25=150", true, 8.6},
      {"tty-&D0", "nodtr", true, 8.6},
      {"pty", "pty", true, 8.6},
      {"pty, host answers OK", "pty,host=ok", true, 8.6},
  };
  for (const Case& c : cases) {
    for (const bool stop : {false, true}) {
      const std::string what = std::string(c.name) + (stop ? ", stop request" : "");
      CallRig rig;
      rig.Add(1, std::string(c.scenario) + (c.scenario[0] ? "," : "") + "host=silent");
      Session& s = rig.Open(1);
      ASSERT_TRUE(s.DialHost(CallRig::OrderFields())) << what;
      ASSERT_TRUE(rig.sim.Port(1)->Status().online) << what;
      const double start = rig.Seconds();
      s.EndCall(stop);
      const double took = rig.Seconds() - start;
      EXPECT_LE(took, stop ? Session::kStopping.total_ms / 1000.0 : c.user_bound_s) << what;
      EXPECT_EQ(rig.TraceCount(1, "escape: command mode"), c.escapes ? 1 : 0) << what;
      ExpectCommandMode(rig, what);
      // Nothing is left to do for the way out.
      const double again = rig.Seconds();
      s.EndCall(stop);
      EXPECT_EQ(rig.Seconds(), again) << what;
    }
  }
}

// The user who waits for the hang-up may cancel it; the call then still
// counts as up, and the way out hangs it up.
TEST(CallEnd, ACancelDuringTheHangUpEndsItAndTheWayOutHangsUp) {
  CallRig rig;
  rig.Add(1, "pty,host=silent");
  Session& s = rig.Open(1);
  ASSERT_TRUE(s.DialHost(CallRig::OrderFields()));
  const int64_t now = rig.clock.MonotonicMs();
  rig.pump.At(now + 1500, [&rig] { rig.state.CancelRequested = kTrue; });
  s.EndCall(false);
  EXPECT_LT(rig.Seconds() * 1000 - (now - rig.start_ms), 1700.0);
  EXPECT_TRUE(rig.state.CancelRequested);
  EXPECT_TRUE(rig.sim.Port(1)->Status().online);
  s.EndCall(true);
  EXPECT_FALSE(rig.sim.Port(1)->Status().online);
  rig.state.CancelRequested = kFalse;
  ExpectCommandMode(rig, "after the way out");
}

// A host that answers "OK" to whatever it hears, as a modem would: the
// still-on-line check must not be an "AT" it can answer, or every later
// command and dial goes to the host.
TEST(CallEnd, AHostAnsweringOkCannotHoldTheLineBetweenAttempts) {
  for (const char* scenario : {"pty,host=ok", "nodtr,host=ok"}) {
    CallRig rig;
    rig.Add(1, scenario);
    Session& s = rig.Open(1);
    EXPECT_FALSE(s.RunCommand(CallRig::CommandLine(CallRig::OrderFields()))) << scenario;
    EXPECT_EQ(rig.TraceCount(1, "dial ATDT,18005551234"), 4) << scenario;
    EXPECT_EQ(rig.TraceCount(1, "hang-up: ATH0"), 3) << scenario;
    EXPECT_TRUE(rig.screen.messages.empty()) << scenario << ": " << rig.screen.messages[0];
  }
}

// The host hangs up right after CONNECT; the modem says NO CARRIER. Where
// the port has no DCD those words are the lost carrier: the log-in wait
// ends at once, and the next attempt dials.
TEST(CallEnd, AHostHangingUpAfterConnectGivesFourQuickAttempts) {
  for (const char* scenario : {"host=hangup", "pty,host=hangup", "pty,keep-call,host=hangup"}) {
    CallRig rig;
    rig.Add(1, scenario);
    Session& s = rig.Open(1);
    const double start = rig.Seconds();
    EXPECT_FALSE(s.RunCommand(CallRig::CommandLine(CallRig::OrderFields()))) << scenario;
    EXPECT_EQ(rig.TraceCount(1, "dial ATDT,18005551234"), 4) << scenario;
    // Each attempt: "AT", two 1 s pauses, the dial (3 s + a comma's 2 s).
    EXPECT_LT(rig.Seconds() - start, 40.0) << scenario;
    EXPECT_EQ(rig.TraceCount(1, "escape: command mode"), 0) << scenario;
    EXPECT_FALSE(rig.state.OffHook);
  }
}

// The host drops the line in the middle of the upload: the upload ends at
// once, without waiting for the receiver's time-outs.
TEST(CallEnd, CarrierLostDuringTheUploadEndsItAtOnce) {
  for (const char* scenario : {"drop-upload=600,user=abc", "pty,drop-upload=600,user=abc"}) {
    CallRig rig;
    rig.dir.Write("TELVDLG.DAT", std::string(20000, 'x'));
    rig.Add(1, scenario);
    Session& s = rig.Open(1);
    ASSERT_TRUE(s.DialHost(CallRig::OrderFields())) << scenario;
    rig.line->WatchCarrier(true);
    ASSERT_TRUE(s.HostLogin(CallRig::OrderFields())) << scenario;
    const double start = rig.Seconds();
    EXPECT_FALSE(s.SendFile(CallRig::dirname() + "/TELVDLG.DAT")) << scenario;
    EXPECT_LT(rig.Seconds() - start, 5.0) << scenario;
  }
}

}  // namespace
}  // namespace orderkit::session
