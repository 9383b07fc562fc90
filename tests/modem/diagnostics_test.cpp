#include "modem/diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "modem/sim_rig.h"
#include "serial/virtual_device.h"
#include "support/recording_call_screen.h"

namespace orderkit::modem {
namespace {

using orderkit::testing::SimRig;

struct DiagRig : SimRig {
  DiagRig() {
    screen.on_ask = [this](const std::string&) -> int16_t {
      open_at_box.push_back(OpenPorts());
      return screen.answers.Next();
    };
  }
  Diagnostics& Make() {
    Start();
    line->SetWaitDisplay(&screen);
    diagnostics = std::make_unique<Diagnostics>(*line, screen, notes);
    return *diagnostics;
  }
  // The simulated ports that are open, e.g. "2".
  std::string OpenPorts() {
    std::string open;
    for (int p = 1; p <= 4; ++p) {
      if (sim.Port(p) != nullptr && sim.Port(p)->line()->IsOpen()) open += std::to_string(p);
    }
    return open;
  }
  // Every command line the program sent on a port, in order.
  std::vector<std::string> Commands(int port) {
    std::string all;
    for (const auto& c : pump.Sent()) {
      if (c.port == port) all += c.bytes;
    }
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t cr = all.find('\r'); cr != std::string::npos; cr = all.find('\r', start)) {
      out.push_back(all.substr(start, cr - start));
      start = cr + 1;
    }
    return out;
  }
  int CountCommand(int port, const std::string& command) {
    int n = 0;
    for (const auto& c : Commands(port)) n += c == command;
    return n;
  }
  std::vector<int32_t> Bauds(int port) {
    std::vector<int32_t> out;
    for (const auto& e : sim.Port(port)->line()->Log()) {
      if (e.kind == serial::VirtualEvent::kConfigure) out.push_back(e.settings.baud);
    }
    return out;
  }

  orderkit::testing::RecordingCallScreen screen;
  orderkit::testing::RecordingPortNotes notes;
  std::unique_ptr<Diagnostics> diagnostics;
  // The simulated ports open at each Retry/Print/Quit box.
  std::vector<std::string> open_at_box;
};

TEST(ProbeTexts, StatusTextsInNormalAndDebugMode) {
  struct Case {
    int step;
    bool debug;
    std::string want;
  } cases[] = {
      {0, false, "Looking for modem..."},
      {0, true, "Looking for modem on Com3"},
      {1, false, "Resetting modem..."},
      {1, true, "Resetting modem on Com3"},
      {2, true, ""},
      {5, false, "Checking phone line..."},
      {5, true, "Checking phone line on Com3"},
      {8, false, "Examining manufacturer info..."},
      {8, true, "Examining manufacturer info..."},
      {9, true, "Checking data rate on Com3"},
      {9, false, "Checking data rate..."},
      {6, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProbeStatusText(c.step, 3, c.debug), c.want)
        << "step " << c.step << " debug " << c.debug;
  }
}

TEST(ProbeTexts, FailureTextsKeepTheirPadding) {
  const std::string tail =
      "\r\rChoose 'Retry' to try again,    \r'Print' to print the order form,\r"
      "              or                \r'Quit' to exit.                 ";
  EXPECT_EQ(DiagnosticsFailureText(true, true), "Modem diagnostics has been cancelled." + tail);
  EXPECT_EQ(DiagnosticsFailureText(false, true),
            "Modem Diagnostics Failed. Reason:   \rNO DIALTONE - Check your phone line!" + tail);
  EXPECT_EQ(DiagnosticsFailureText(false, false),
            "Modem Diagnostics Failed. Reason:   \rNo modem was found on this computer.\r"
            "If you have a modem, make sure\rit is ready for communications." +
                tail);
  EXPECT_EQ(PortListText({0, 1, 0, 1, 0}), "Port 1:  1\r     2:  0\r     3:  1\r     4:  0\r");
}

// No port at all is no dead end: after the box the user may retry, print
// the order form or quit, as after any other failed search.
TEST(ModemDiagnostics, NoSerialPortAtAllOffersRetryPrintQuit) {
  const struct {
    std::initializer_list<int16_t> answers;
    OrderEnd end;
    int scans, prints;
  } cases[] = {
      {{2}, OrderEnd::kNotSent, 1, 0},
      {{1}, OrderEnd::kPrinted, 1, 1},
      {{0, 0, 2}, OrderEnd::kNotSent, 3, 0},
      {{0, 1}, OrderEnd::kPrinted, 2, 1},
  };
  for (const auto& c : cases) {
    DiagRig rig;
    Diagnostics& d = rig.Make();
    rig.screen.answers = c.answers;
    rig.screen.print_result = true;
    const SearchResult result = d.ModemDiagnostics();
    const std::string label =
        "answers " + ::testing::PrintToString(std::vector<int16_t>(c.answers));
    EXPECT_FALSE(result) << label;
    EXPECT_EQ(result.outcome.end, c.end) << label;
    EXPECT_EQ(rig.screen.messages,
              std::vector<std::string>(c.scans, "No modem found in this computer"))
        << label;
    EXPECT_EQ(rig.screen.asked,
              std::vector<std::string>(c.answers.size(), DiagnosticsFailureText(false, false)))
        << label;
    EXPECT_EQ(rig.screen.prints, c.prints) << label;
    EXPECT_EQ(rig.screen.mouse_refreshes, c.scans) << label;
    EXPECT_EQ(rig.screen.wait_shows, 0) << label;
    EXPECT_EQ(rig.screen.tags, std::vector<std::string>{"MD"}) << label;
  }
}

// With DEBUG on, the list of ports shows even when none is there.
TEST(ModemDiagnostics, DebugModeListsThePortsWhenNoneIsThere) {
  DiagRig rig;
  rig.state.DebugMode = kTrue;
  Diagnostics& d = rig.Make();
  rig.screen.answers = {2};
  EXPECT_FALSE(d.ModemDiagnostics());
  EXPECT_EQ(rig.screen.messages, (std::vector<std::string>{"No modem found in this computer",
                                                           PortListText({0, 0, 0, 0, 0})}));
}

// Why each port was passed over: absent (the port rules' note, else the
// open's errno), no modem answering, or a modem without a dial tone.
TEST(ModemDiagnostics, EveryPortPassedOverHasAReason) {
  DiagRig rig;
  rig.Add(1, "silent");
  rig.Add(2, "nodialtone");
  rig.notes.notes = {{4, "locked by process 77"}};
  Diagnostics& d = rig.Make();
  rig.screen.answers = {2};
  EXPECT_FALSE(d.ModemDiagnostics());
  EXPECT_EQ(d.PortReasons(),
            (std::array<std::string, 5>{"", "no modem answered (no OK to AT&F)",
                                        "a modem answered, but NO DIALTONE: check the phone line",
                                        "no such device", "locked by process 77"}));

  // The port holding the modem found has nothing to explain.
  DiagRig found;
  found.Add(2, "");
  Diagnostics& f = found.Make();
  ASSERT_TRUE(f.ModemDiagnostics());
  EXPECT_EQ(f.PortReasons()[2], "");
  EXPECT_EQ(f.PortReasons()[1], "no such device");
}

TEST(PortReasons, AbsenceAndSilenceInAFewWords) {
  const struct {
    std::string note;
    int err;
    const char* want;
  } absent[] = {
      {"the system console", EBUSY, "the system console"},
      {"", ENOENT, "no such device"},
      {"", ENOTTY, "not a serial port"},
      {"", EIO, "no serial hardware behind it"},
      {"", EACCES, "permission denied"},
      {"", EBUSY, "in use by another program"},
      {"", ECONNREFUSED, "connection refused"},
  };
  for (const auto& c : absent)
    EXPECT_EQ(PortAbsentReason(c.note, c.err), c.want) << c.note << " errno " << c.err;

  const struct {
    std::string reply;
    bool alive;
    const char* want;
  } silent[] = {
      {"", true, "no modem answered (no OK to AT&F)"},
      {"AT&F\r", true, "no modem answered (no OK to AT&F)"},
      {"", false,
       "the line closed before any answer (a TLS port spoken to in plain does so: give it as "
       "socket+tls:// or rfc2217+tls://)"},
      {std::string("\x15\x03\x03\x00\x02\x02\x46", 7), false,
       "the port speaks TLS; give it as socket+tls:// or rfc2217+tls://"},
      {std::string("\x16\x03\x01", 3), true,
       "the port speaks TLS; give it as socket+tls:// or rfc2217+tls://"},
  };
  for (const auto& c : silent)
    EXPECT_EQ(NoModemReason(c.reply, c.alive), c.want)
        << ::testing::PrintToString(c.reply) << " alive " << c.alive;
}

TEST(ModemDiagnostics, ModemOnCom2Only) {
  DiagRig rig;
  rig.Add(1, "silent");
  rig.Add(2, "");
  Diagnostics& d = rig.Make();
  ASSERT_TRUE(d.ModemDiagnostics());
  EXPECT_EQ(rig.state.CommPort, 2);
  EXPECT_EQ(rig.OpenPorts(), "2");
  const auto& com2 = rig.sim.Port(2)->line();
  EXPECT_EQ(com2->Settings().baud, 2400);
  EXPECT_TRUE(com2->Dtr());
  // COM1 was given up after its first command went unanswered three times.
  EXPECT_EQ(rig.Commands(1), (std::vector<std::string>{"AT&F", "AT&F", "AT&F", "AT"}));
  const std::vector<std::string> want = {"Checking port 1 ",
                                         "Looking for modem... ",
                                         "Checking port 2 ",
                                         "Looking for modem... ",
                                         "Resetting modem... ",
                                         "Checking phone line... ",
                                         "Examining manufacturer info... ",
                                         "Checking data rate... ",
                                         "Checking data rate... ",
                                         "Modem found "};
  EXPECT_EQ(rig.screen.statuses, want);
  EXPECT_EQ(rig.screen.wait_shows, 1);
  EXPECT_EQ(rig.screen.slides, std::vector<std::string>{"MD"});
  EXPECT_TRUE(rig.state.WaitShown);
  // The reply to the probe's last "AT" is still in the buffer for the call.
  EXPECT_TRUE(rig.line->ReplyContains("OK"));
  EXPECT_EQ(d.PortPresent(), (std::array<int16_t, 5>{0, 1, 1, 0, 0}));
  // After the scan and after each probe.
  EXPECT_EQ(rig.screen.mouse_refreshes, 2);
  EXPECT_TRUE(rig.screen.messages.empty());
}

TEST(ModemDiagnostics, ProbeSendsTheCommandTableInOrder) {
  DiagRig rig;
  rig.Add(1, "");
  Diagnostics& d = rig.Make();
  ASSERT_TRUE(d.ModemDiagnostics());
  const std::vector<std::string> want = {"AT&F", "AT&F", "ATX4", "ATX4", "ATDT",
                                         "AT",   "ATZ",  "ATI3", "AT&F", "AT",
                                         "AT",   "AT",   "AT",   "AT",   "AT"};
  EXPECT_EQ(rig.Commands(1), want);
}

TEST(ModemDiagnostics, NoDialtoneOnCom1AndAGoodModemOnCom3) {
  DiagRig rig;
  rig.Add(1, "nodialtone");
  rig.Add(3, "");
  Diagnostics& d = rig.Make();
  ASSERT_TRUE(d.ModemDiagnostics());
  EXPECT_EQ(rig.state.CommPort, 3);
  EXPECT_EQ(rig.OpenPorts(), "3");
  EXPECT_NE(std::find(rig.screen.statuses.begin(), rig.screen.statuses.end(),
                      "Modem found-No phone line "),
            rig.screen.statuses.end());
  EXPECT_EQ(rig.screen.statuses.back(), "Modem found ");
  EXPECT_TRUE(d.NoLineFound());
  EXPECT_TRUE(d.iHasLine());
}

TEST(ModemDiagnostics, NoDialtoneEverywhereOffersRetryPrintQuit) {
  DiagRig rig;
  rig.Add(1, "nodialtone");
  Diagnostics& d = rig.Make();
  rig.screen.answers = {2};
  EXPECT_FALSE(d.ModemDiagnostics());
  ASSERT_EQ(rig.screen.asked.size(), 1u);
  EXPECT_EQ(rig.screen.asked[0], DiagnosticsFailureText(false, true));
  EXPECT_EQ(rig.open_at_box, std::vector<std::string>{""});
  EXPECT_FALSE(d.iHasLine());
}

TEST(ModemDiagnostics, ModemSilentToTheDialTestHasALine) {
  DiagRig rig;
  rig.Add(1, "dial-silent");
  bool off_hook_seen = false;
  rig.pump.OnTick([&] {
    if (rig.state.OffHook) {
      off_hook_seen = true;
      // Only while the dial test runs.
      EXPECT_EQ(rig.Commands(1).back(), "ATDT");
    }
  });
  Diagnostics& d = rig.Make();
  EXPECT_TRUE(d.ModemDiagnostics());
  EXPECT_TRUE(d.iHasLine());
  EXPECT_EQ(rig.CountCommand(1, "ATDT"), 2);
  EXPECT_TRUE(off_hook_seen);
  EXPECT_FALSE(rig.state.OffHook);
}

TEST(ModemDiagnostics, CancelDuringAProbeStopsTheScan) {
  DiagRig rig;
  rig.Add(1, "dial-silent");
  rig.Add(2, "");
  Diagnostics& d = rig.Make();
  // Confirmed while COM1 waits for its dial test.
  rig.pump.At(rig.clock.MonotonicMs() + 4000, [&] { rig.state.CancelRequested = kTrue; });
  rig.screen.answers = {2};
  EXPECT_FALSE(d.ModemDiagnostics());
  ASSERT_EQ(rig.screen.asked.size(), 1u);
  EXPECT_EQ(rig.screen.asked[0], DiagnosticsFailureText(true, false));
  EXPECT_EQ(rig.open_at_box, std::vector<std::string>{""});
  EXPECT_TRUE(rig.Commands(2).empty());
  EXPECT_EQ(rig.CountCommand(1, "ATZ"), 0);
}

TEST(ModemDiagnostics, RetryScansAgainFromCom1) {
  DiagRig rig;
  rig.Add(1, "silent");
  rig.Add(4, "silent");
  Diagnostics& d = rig.Make();
  rig.screen.answers = {0, 2};
  EXPECT_FALSE(d.ModemDiagnostics());
  ASSERT_EQ(rig.screen.asked.size(), 2u);
  EXPECT_EQ(rig.screen.asked[1], DiagnosticsFailureText(false, false));
  const std::vector<std::string> want = {
      "Checking port 1 ", "Looking for modem... ", "Checking port 4 ", "Looking for modem... ",
      "Checking port 1 ", "Looking for modem... ", "Checking port 4 ", "Looking for modem... "};
  EXPECT_EQ(rig.screen.statuses, want);
  // Quit leaves the search with the cancel flag set, as the box loop had it.
  EXPECT_TRUE(rig.state.CancelRequested);
  EXPECT_EQ(rig.screen.wait_shows, 1);
}

TEST(ModemDiagnostics, PrintEndsTheSearchOnlyWhenItPrinted) {
  DiagRig rig;
  rig.Add(2, "silent");
  rig.screen.on_print = [&] { return rig.screen.prints == 2; };  // fails once, then prints
  Diagnostics& d = rig.Make();
  rig.screen.answers = {1, 1};
  EXPECT_FALSE(d.ModemDiagnostics());
  EXPECT_EQ(rig.screen.prints, 2);
  ASSERT_EQ(rig.screen.asked.size(), 2u);
  EXPECT_EQ(rig.screen.asked[1], DiagnosticsFailureText(false, false));
}

TEST(ModemDiagnostics, SpeedTestStopsAbove19200AndReturnsTo2400) {
  DiagRig rig;
  rig.Add(1, "maxspeed=19200");
  Diagnostics& d = rig.Make();
  ASSERT_TRUE(d.ModemDiagnostics());
  // Opened at 2400 (twice: presence scan, probe), then 9600, 19200, 38400, and back.
  EXPECT_EQ(rig.Bauds(1), (std::vector<int32_t>{2400, 2400, 9600, 19200, 38400, 2400}));
  EXPECT_EQ(rig.sim.Port(1)->line()->Settings().baud, 2400);
  EXPECT_TRUE(rig.line->ReplyContains("OK"));
}

TEST(ModemDiagnostics, CancelDuringTheSpeedTestSetsThePortBackAndClosesIt) {
  DiagRig rig;
  rig.Add(1, "");
  Diagnostics& d = rig.Make();
  // Confirmed in the pause after 9600 answered: its "OK" came, then the
  // pause emptied the buffer.
  bool ok_at_9600 = false, armed = false;
  rig.pump.OnTick([&] {
    if (armed || rig.sim.Port(1)->line()->Settings().baud != 9600) return;
    if (rig.line->ReplyContains("OK")) {
      ok_at_9600 = true;
    } else if (ok_at_9600 && rig.line->ReplyLength() == 0) {
      armed = true;
      rig.state.CancelRequested = kTrue;
    }
  });
  rig.screen.answers = {2};
  EXPECT_FALSE(d.ModemDiagnostics());
  EXPECT_TRUE(armed);
  ASSERT_EQ(rig.screen.asked.size(), 1u);
  EXPECT_EQ(rig.screen.asked[0], DiagnosticsFailureText(true, false));
  EXPECT_EQ(rig.Bauds(1), (std::vector<int32_t>{2400, 2400, 9600, 2400}));
  EXPECT_EQ(rig.open_at_box, std::vector<std::string>{""});
  // Back at 2400 the modem was asked once more before the port closed.
  const auto commands = rig.Commands(1);
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[commands.size() - 2], "AT");
}

TEST(ModemDiagnostics, DebugModeNamesThePorts) {
  DiagRig rig;
  rig.state.DebugMode = kTrue;
  rig.Add(2, "");
  Diagnostics& d = rig.Make();
  ASSERT_TRUE(d.ModemDiagnostics());
  EXPECT_EQ(rig.screen.messages,
            std::vector<std::string>{"Port 1:  0\r     2:  1\r     3:  0\r     4:  0\r"});
  const std::vector<std::string> want = {"Checking port 2 ",
                                         "Looking for modem on Com2 ",
                                         "Resetting modem on Com2 ",
                                         "Checking phone line on Com2 ",
                                         "Examining manufacturer info... ",
                                         "Checking data rate on Com2 ",
                                         "Checking data rate on Com2 ",
                                         "Modem found on port 2 "};
  EXPECT_EQ(rig.screen.statuses, want);
}

TEST(ModemDiagnostics, DebugModeSaysWhyAPortWasPassedOver) {
  DiagRig rig;
  rig.state.DebugMode = kTrue;
  rig.Add(2, "");
  rig.notes.notes = {{1, "locked by process 77"}, {3, "the system console"}};
  Diagnostics& d = rig.Make();
  ASSERT_TRUE(d.ModemDiagnostics());
  EXPECT_EQ(rig.notes.asked, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(rig.screen.messages,
            std::vector<std::string>{"Port 1:  0\r     2:  1\r     3:  0\r     4:  0\r"
                                     "Com1: locked by process 77\r"
                                     "Com3: the system console\r"});
  EXPECT_EQ(PortNotesText({}), "");
}

TEST(ModemDiagnostics, NotesStayOutOfTheNormalMode) {
  DiagRig rig;
  rig.Add(2, "");
  rig.notes.notes = {{1, "the system console"}};
  Diagnostics& d = rig.Make();
  ASSERT_TRUE(d.ModemDiagnostics());
  EXPECT_TRUE(rig.screen.messages.empty());
}

TEST(ProbeModem, AbsentPortIsFalse) {
  DiagRig rig;
  rig.Add(1, "");
  Diagnostics& d = rig.Make();
  EXPECT_FALSE(d.ProbeModem(3));
  EXPECT_EQ(rig.state.CommPort, 3);
}

}  // namespace
}  // namespace orderkit::modem
