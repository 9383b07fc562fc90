#pragma once
// Finding the modem: which of COM1 to COM4 exist, which has a modem that
// answers, and whether it has a phone line. On success the modem's port is
// left open at 2400 bit/s for the order call.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/order_outcome.h"
#include "modem/call_screen.h"
#include "modem/line_io.h"

namespace orderkit::modem {

// One step of the probe: the command (sent with CR), the status text shown
// before it (none when empty; in debug mode the port name is appended when
// `debug_names_port`), the replies looked for, seconds per send and resends.
struct ProbeStep {
  const char* command;
  const char* status;
  const char* debug_status;
  bool debug_names_port;
  std::vector<std::string> replies;
  int16_t seconds;
  int16_t retries;
};

// Steps 0 to 9 of the probe; step 3 is not used.
const std::array<ProbeStep, 10>& ProbeSteps();
inline constexpr int kUnusedProbeStep = 3;
inline constexpr int kDialTestStep = 5;
inline constexpr int kDataRateStep = 9;

// Speed codes tried after the probe, in order, until one fails.
inline constexpr std::array<int16_t, 5> kSpeedTestCodes = {9600, 19200, -384, -576, -1152};

// "Com" and the port number, e.g. "Com2".
std::string PortName(int port);
// The status text of a probe step; "" when the step shows none.
std::string ProbeStatusText(int step, int port, bool debug);

// The port list shown in debug mode.
std::string PortListText(const std::array<int16_t, 5>& port_present);
// The lines that follow it for ports the scan had something to say about:
// "Com1: the system console" and a CR, one per port with a note.
std::string PortNotesText(const std::array<std::string, 5>& notes);

// The message of the Retry/Print/Quit box after a failed search.
std::string DiagnosticsFailureText(bool cancelled, bool no_line_found);

// Why a port could not be opened, in a few words: what the port rules or
// the network connect said (`note`), else the open's errno in our words
// ("no such device").
std::string PortAbsentReason(const std::string& note, int err);
// Why a port that opened gave no modem: the first bytes it sent back
// (`reply`) and whether the line was still there.
std::string NoModemReason(const std::string& reply, bool line_alive);

// What the search came to: a modem ready for the call, or what became of
// the order without one (printed, or not sent: the user chose Quit).
struct SearchResult {
  bool modem_ready = false;
  OrderOutcome outcome;  // when no modem is ready
  explicit operator bool() const { return modem_ready; }
};

// Why the last open of a port was refused, or what it noticed (a lock file
// it could not make); "" when nothing. The serial side answers it.
class PortNotes {
 public:
  virtual ~PortNotes() = default;
  virtual std::string Reason(int port) const = 0;
};

// Wired by the program (shell/main.cpp):
//   modem::Diagnostics diagnostics(line_io, call_screen, port_notes);
// and the start-up flow's ProgramPhases::ModemDiagnostics runs the search.
class Diagnostics {
 public:
  Diagnostics(LineIo& line, CallScreen& screen, const PortNotes& notes);

  // True when a modem with a phone line was found: CommPort names it and
  // the port is open at 2400 8N1 with DTR on. Otherwise the user chose Quit
  // (not sent) or Print and it printed; with no serial port at all the
  // user is offered the same choice, so the order can still be printed.
  SearchResult ModemDiagnostics();
  // True when a modem answered on the port; the port is then left open and
  // iHasLine tells whether the dial test heard a dial tone. On false the
  // port is closed.
  bool ProbeModem(int16_t port);

  int16_t iHasLine() const { return i_has_line_; }
  bool NoLineFound() const { return no_line_found_; }
  // 1 when the port opened during the last presence scan, element 1 to 4.
  const std::array<int16_t, 5>& PortPresent() const { return port_present_; }
  // Why each port of the last search was passed over: absent at the scan,
  // or no modem, or a modem without a dial tone; "" for a port that was
  // not looked at or holds the modem found. Element 1 to 4.
  const std::array<std::string, 5>& PortReasons() const { return port_reasons_; }

 private:
  void ScanPorts();
  void RefreshMouse();
  void Message(const std::string& text);
  void Status(const std::string& text);
  // Sets pacing back to 0 and closes the port: the probe gives up.
  void GiveUp();
  // The same for a port that gave no modem at probe step `step`, and why.
  void GiveUpNoModem(int16_t port, int step);

  LineIo& line_;
  CallScreen& screen_;
  const PortNotes& notes_;
  std::array<int16_t, 5> port_present_{};
  std::array<std::string, 5> port_notes_;
  std::array<std::string, 5> port_reasons_;
  bool no_line_found_ = false;
  int16_t i_has_line_ = 0;
  // EMFILE or ENFILE when the last scan could not open a port for want of
  // a descriptor (no sign of whether a modem is there), else 0.
  int no_descriptor_ = 0;
};

}  // namespace orderkit::modem
