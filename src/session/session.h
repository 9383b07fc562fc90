#pragma once
// The call to the ordering host: PlaceOrderCall writes the order command
// into the session command file and runs it with HandleComm; the order
// command dials (DialHost), logs in (HostLogin) and uploads the order
// (SendFile), and the user chooses Retry, Print or Quit when it fails.
//
// Wiring from main, once the line I/O and the forms run time exist:
//
//   session::Session call(line_io, clock, runtime, call_screen, call_screen, settings);
//
// and the start-up flow's ProgramPhases::PlaceOrderCall runs the call.
//
// Every dialog goes through the screen interfaces, so tests script the
// answers and observe the messages.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/order_outcome.h"
#include "base/settings.h"
#include "modem/call_screen.h"
#include "modem/line_io.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "session/command_file.h"
#include "zmodem/sender.h"

namespace orderkit::session {

// The telephone setup form, shown modally before each call attempt.
class TelephoneSetup {
 public:
  virtual ~TelephoneSetup() = default;
  // Shows the form with `shown` (used when it is first loaded; it keeps
  // its own values after that) and returns the settings Continue stored.
  virtual TelephoneSettings ShowTelephoneSetup(const TelephoneSettings& shown) = 0;
};

// The bounds of one hang-up: how long DTR stays low, the silence on each
// side of "+++", and the whole (every wait of it ends by then).
struct HangUpTimes {
  int64_t dtr_hold_ms;
  int64_t guard_ms;
  int64_t total_ms;
};

struct SessionFiles {
  std::string command = kCommandFile;
  // Where the command file is kept: the disk when none is given.
  platform::FileSystem* system = nullptr;
};

class Session final : private zmodem::TransferHost {
 public:
  Session(modem::LineIo& line, platform::Clock& clock, platform::EventPump& pump,
          modem::CallScreen& screen, TelephoneSetup& setup, Settings settings,
          SessionFiles files = {});

  // What became of the order: sent; printed instead; not sent (no phone
  // number is configured, or the user chose Quit after a failed call); a
  // fault (the command file could not be created).
  OrderOutcome PlaceOrderCall();

  // Runs the command file line by line up to an empty line or its end;
  // true when every command succeeded.
  bool HandleComm(const std::string& file_name);
  // One command line: codes "4" and "3" run the order command, any other
  // line succeeds without doing anything.
  bool RunCommand(const std::string& line);

  // Resets and sets up the modem, dials and reads the result; redials on
  // no answer, NO CARRIER, BUSY, ERROR and VOICE. True on CONNECT. Sets
  // OffHook just before dialing; the caller clears it.
  bool DialHost(const CommandFields& fields);
  // Waits for "login:", sends the log-in record and waits for the host's
  // acceptance ("edure." or "B0100"). False when the carrier drops.
  bool HostLogin(const CommandFields& fields);
  // Uploads the file with ZMODEM; TransferActive is set meanwhile.
  bool SendFile(const std::string& file_name);
  // The sender's status hook lets the user interface run at most once a
  // timer tick (kTransferEventsMs of the clock).
  static constexpr int64_t kTransferEventsMs = 55;

  // Hangs up a call that may still be up now that its use ends (the order
  // sent, the last attempt failed, a Cancel, the way out): back on hook and
  // in command mode, bounded by kUserWaits, a Cancel confirmed meanwhile
  // ends it; on a stop request by kStopping, without Cancel. Nothing
  // happens when no call was connected since the last hang-up.
  void EndCall(bool stop_requested);
  static const HangUpTimes kUserWaits;
  static const HangUpTimes kStopping;

 private:
  // While the sender waits for the receiver it waits in the event loop, so
  // the window's timer, its lights and the Cancel button stay alive. A
  // Cancel confirmed meanwhile, or a lost carrier, ends the upload.
  void TransferStatus(int16_t& code) override;
  void WaitForInput(int64_t until_ms) override;
  bool CancelRequested() override;

  bool OrderCommand(const CommandFields& fields);
  // Puts a modem that may still be on line back on hook and in command
  // mode before the redial (hang_up.cpp).
  void HangUpBetweenAttempts();
  void HangUp(const HangUpTimes& times, bool cancelable);
  // Waits `ms`, at most until end_ms, in the event loop, reading the port
  // itself; with `until_ok` it ends when the reply buffer holds "OK"
  // (true). A Cancel ends it too (false) when `cancelable`.
  bool WaitMs(int64_t ms, bool until_ok, int64_t end_ms, bool cancelable);
  // Waits until the transmit queue has gone out, at most until end_ms.
  void WaitSent(int64_t end_ms);
  // Reads and drops what the modem still says until it has been quiet for
  // a while, at most until end_ms.
  void WaitQuiet(int64_t end_ms, bool cancelable);
  // DCD of CommPort now (on a port without DCD: no NO CARRIER heard).
  bool CarrierNow();
  void Message(const std::string& text);
  void Status(const std::string& text, const std::string& detail);

  modem::LineIo& line_;
  platform::Clock& clock_;
  platform::EventPump& pump_;
  modem::CallScreen& screen_;
  TelephoneSetup& setup_;
  // Read at start; the telephone setup's result replaces its part before
  // each attempt.
  Settings settings_;
  SessionFiles files_;
  platform::DiskFiles disk_;
  platform::FileSystem& system_;
  // A call was connected and not hung up since.
  bool call_up_ = false;
  // When TransferStatus last ran the loop during this upload.
  std::optional<int64_t> events_run_ms_;
};

// The text of the Retry/Print/Quit box after a failed call.
std::string OrderFailureText(bool cancelled);

}  // namespace orderkit::session
