#include "modem/diagnostics.h"

#include <cerrno>
#include <cstring>

#include "base/numbers.h"
#include "base/state.h"
#include "base/text.h"

namespace orderkit::modem {

namespace {
constexpr char kCr = '\r';
}

const std::array<ProbeStep, 10>& ProbeSteps() {
  static const std::array<ProbeStep, 10> steps = {{
      {"AT&F", "Looking for modem...", "Looking for modem on ", true, {"OK"}, 3, 2},
      {"AT&F", "Resetting modem...", "Resetting modem on ", true, {"OK"}, 3, 2},
      {"ATX4", "", "", false, {"OK"}, 3, 2},
      {"", "", "", false, {}, 0, 0},
      {"ATX4", "", "", false, {"OK"}, 3, 2},
      {"ATDT",
       "Checking phone line...",
       "Checking phone line on ",
       true,
       {"BUSY", "NO DIALTONE", "NO CARRIER", "VOICE"},
       7,
       1},
      {"AT", "", "", false, {"OK"}, 3, 2},
      {"ATZ", "", "", false, {"OK"}, 3, 2},
      {"ATI3",
       "Examining manufacturer info...",
       "Examining manufacturer info...",
       false,
       {"OK"},
       3,
       2},
      {"AT&F", "Checking data rate...", "Checking data rate on ", true, {"OK"}, 3, 2},
  }};
  return steps;
}

std::string PortName(int port) { return "Com" + std::to_string(port); }

std::string ProbeStatusText(int step, int port, bool debug) {
  if (step < 0 || step >= static_cast<int>(ProbeSteps().size())) return "";
  const ProbeStep& s = ProbeSteps()[step];
  if (!debug) return s.status;
  std::string text = s.debug_status;
  if (s.debug_names_port) text += PortName(port);
  return text;
}

std::string PortListText(const std::array<int16_t, 5>& p) {
  return "Port 1: " + FormatNumber(p[1]) + kCr + "     2: " + FormatNumber(p[2]) + kCr +
         "     3: " + FormatNumber(p[3]) + kCr + "     4: " + FormatNumber(p[4]) + kCr;
}

std::string PortNotesText(const std::array<std::string, 5>& notes) {
  std::string text;
  for (int port = 1; port <= 4; ++port) {
    if (!notes[port].empty()) text += PortName(port) + ": " + notes[port] + kCr;
  }
  return text;
}

std::string DiagnosticsFailureText(bool cancelled, bool no_line_found) {
  std::string t;
  if (cancelled) {
    t = "Modem diagnostics has been cancelled.";
  } else if (no_line_found) {
    t = std::string("Modem Diagnostics Failed. Reason:   ") + kCr +
        "NO DIALTONE - Check your phone line!";
  } else {
    t = std::string("Modem Diagnostics Failed. Reason:   ") + kCr +
        "No modem was found on this computer." + kCr + "If you have a modem, make sure" + kCr +
        "it is ready for communications.";
  }
  return t + kCr + kCr + "Choose 'Retry' to try again,    " + kCr +
         "'Print' to print the order form," + kCr + "              or                " + kCr +
         "'Quit' to exit.                 ";
}

std::string PortAbsentReason(const std::string& note, int err) {
  if (!note.empty()) return note;
  switch (err) {
    case 0:
      return "would not open";
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return "no such device";
    case ENOTTY:
      return "not a serial port";
    case EIO:
      return "no serial hardware behind it";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EBUSY:
    case EWOULDBLOCK:
      return "in use by another program";
    default: {
      std::string text = std::strerror(err);
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] + 32);
      return text;
    }
  }
}

std::string NoModemReason(const std::string& reply, bool line_alive) {
  // A TLS server answers bytes that are no TLS with a record of its own: an
  // alert (21) or a handshake (22), then the major version 3.
  const bool tls_record =
      reply.size() >= 2 && (reply[0] == '\x15' || reply[0] == '\x16') && reply[1] == '\x03';
  if (tls_record) return "the port speaks TLS; give it as socket+tls:// or rfc2217+tls://";
  // A TLS server given our plain bytes may also just hang up without a word.
  if (!line_alive)
    return "the line closed before any answer (a TLS port spoken to in plain does so: give it "
           "as socket+tls:// or rfc2217+tls://)";
  return "no modem answered (no OK to AT&F)";
}

// ---- the search ----

Diagnostics::Diagnostics(LineIo& line, CallScreen& screen, const PortNotes& notes)
    : line_(line), screen_(screen), notes_(notes) {}

void Diagnostics::RefreshMouse() { screen_.RefreshMouse(); }

void Diagnostics::Message(const std::string& text) { screen_.Message(text); }

void Diagnostics::Status(const std::string& text) { line_.ShowStatus(text, ""); }

void Diagnostics::ScanPorts() {
  serial::ComService& com = line_.Com();
  int16_t status = 0;
  for (int16_t port = 1; port <= 4; ++port) com.ComRelease(port, status);
  no_descriptor_ = 0;
  for (int16_t port = 1; port <= 4; ++port) {
    com.ComOpen(port, 2400, 0, 1, 8, status);
    port_present_[port] = status == 0 ? 1 : 0;
    if (const int err = com.LastErrno(); status != 0 && (err == EMFILE || err == ENFILE))
      no_descriptor_ = err;
    port_notes_[port] = notes_.Reason(port);
    port_reasons_[port] =
        status != 0 ? PortAbsentReason(port_notes_[port], com.LastErrno()) : std::string();
    com.ComClose(port, status);
    com.ComRelease(port, status);
  }
}

SearchResult Diagnostics::ModemDiagnostics() {
  ProgramState& st = line_.state();
  const bool debug = st.DebugMode != 0;
  screen_.SetWaitTag("MD");
  no_line_found_ = false;

  for (;;) {
    ScanPorts();
    RefreshMouse();
    const bool none =
        port_present_[1] + port_present_[2] + port_present_[3] + port_present_[4] == 0;
    if (none) {
      std::string text = "No modem found in this computer";
      // Not a computer without a modem: the ports could not even be tried.
      if (no_descriptor_ != 0)
        text += kCr + std::string("No port could be opened: ") + std::strerror(no_descriptor_);
      Message(text);
    }
    if (debug) Message(PortListText(port_present_) + PortNotesText(port_notes_));

    for (int16_t port = 1; port <= 4 && !st.CancelRequested; ++port) {
      if (port_present_[port] == 0) continue;
      if (!st.WaitShown) {
        screen_.ShowWaitWindow();
        screen_.SlideShowStep("MD");
        st.WaitShown = kTrue;
      }
      Status("Checking port" + FormatNumber(port));
      if (ProbeModem(port)) {
        if (i_has_line_) {
          Status(debug ? "Modem found on port" + FormatNumber(port) : "Modem found");
          return {true, {}};
        }
        no_line_found_ = true;
        port_reasons_[port] = "a modem answered, but NO DIALTONE: check the phone line";
        line_.CloseModemPort();
        Status(debug ? "Modem found-No phone line on port" + FormatNumber(port)
                     : "Modem found-No phone line");
      }
      RefreshMouse();
    }

    // Without any port the text says no modem was found, whatever an
    // earlier round heard: this time there was nothing to ask.
    const std::string text = none ? DiagnosticsFailureText(false, false)
                                  : DiagnosticsFailureText(st.CancelRequested != 0, no_line_found_);
    st.CancelRequested = kTrue;
    while (st.CancelRequested) {
      const int16_t answer = screen_.AskRetryPrintQuit(text);
      if (answer == 0) {
        st.CancelRequested = kFalse;
        line_.CloseModemPort();
      } else if (answer == 1) {
        if (screen_.PrintOrderForm()) return {false, OrderOutcome::Printed()};
      } else if (answer == 2) {
        return {false, OrderOutcome::NotSent("the user chose Quit after the modem search")};
      }
    }
  }
}

void Diagnostics::GiveUpNoModem(int16_t port, int step) {
  std::string reply;
  line_.GetReply(reply);
  port_reasons_[port] = step == 0 ? NoModemReason(reply, line_.Com().LineAlive())
                                  : "the line went away during the probe";
  GiveUp();
}

void Diagnostics::GiveUp() {
  int16_t status = 0;
  line_.Com().ComSetPacing(line_.state().CommPort, 0, status);
  line_.CloseModemPort();
}

bool Diagnostics::ProbeModem(int16_t port) {
  ProgramState& st = line_.state();
  const bool debug = st.DebugMode != 0;
  port_reasons_[port].clear();
  if (!line_.OpenModemPort(port)) {
    port_reasons_[port] = PortAbsentReason(notes_.Reason(port), line_.Com().LastErrno());
    return false;
  }
  line_.FlushInput(0);

  std::string dial_reply;
  for (int index = 0; index <= kDataRateStep; ++index) {
    if (index == kUnusedProbeStep) continue;
    const ProbeStep& step = ProbeSteps()[index];
    if (st.CancelRequested) {
      GiveUp();
      return false;
    }
    const std::string status = ProbeStatusText(index, port, debug);
    if (!status.empty()) Status(status);
    if (index == kDialTestStep) st.OffHook = kTrue;
    const int16_t r =
        line_.SendAndWait(std::string(step.command) + "\r", step.replies,
                          static_cast<int16_t>(step.replies.size()), step.seconds, step.retries);
    if (index == kDialTestStep) st.OffHook = kFalse;
    // A device that went away mid-probe answers nothing more: that is no
    // modem, not a modem that keeps quiet at the dial test.
    if (r == 0 && (!line_.Com().LineAlive() || index == 0)) {
      GiveUpNoModem(port, index);
      return false;
    }
    std::string reply;
    line_.GetReply(reply);
    if (index == kDialTestStep) dial_reply = reply;
    line_.FlushInput(0);
  }

  Status(ProbeStatusText(kDataRateStep, port, debug));
  static const std::vector<std::string> kOk = {"OK"};
  for (int16_t code : kSpeedTestCodes) {
    if (st.CancelRequested) {
      line_.SetPortBaud(2400);
      line_.SendAndWait("AT\r", kOk, 1, 2, 1);
      GiveUp();
      return false;
    }
    const bool ok = line_.SetPortBaud(code) && line_.SendAndWait("AT\r", kOk, 1, 2, 2) != 0;
    line_.FlushInput(1);
    if (!ok) break;
  }

  line_.SetPortBaud(2400);
  line_.SendAndWait("AT\r", kOk, 1, 3, 2);
  int16_t status = 0;
  line_.Com().ComSetPacing(st.CommPort, 0, status);

  i_has_line_ = UpperAscii(dial_reply).find("NO DIALTONE") == std::string::npos ? kTrue : kFalse;
  return true;
}

}  // namespace orderkit::modem
