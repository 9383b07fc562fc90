#pragma once
// The call to the ordering host: PlaceOrderCall writes the order command
// into the session command file and runs it with HandleComm; the order
// command dials (DialHost), logs in (HostLogin) and uploads the order
// (SendFile), and the user chooses Retry, Print or Quit when it fails.
//
// Wiring from main, once the line I/O and the forms run time exist:
//
//   session::Session call(line_io, clock, runtime, ProgramSessionHooks(...), settings);
//   phases.place_order_call = [&] { return call.PlaceOrderCall(); };
//
// Every dialog and the way out go through SessionHooks, so tests script
// the answers and observe the messages. All are required but status_shown,
// which only observes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/order_outcome.h"
#include "modem/line_io.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "session/command_file.h"

namespace orderkit::session {

struct SessionHooks {
  // The telephone setup form, shown modally; it stores its settings.
  std::function<void()> show_telephone_setup;
  // Switches the wait window's slide show to a section.
  std::function<void(const std::string& section)> slide_show_step;
  // The centred one-button message box.
  std::function<void(const std::string& text)> message;
  // 0 Retry, 1 Print, 2 Quit (any other answer counts as Retry).
  std::function<int16_t(const std::string& text)> ask_retry_print_quit;
  // True when the order form was printed.
  std::function<bool()> print_order_form;
  // Ends the program. In tests it may return; PlaceOrderCall then returns false.
  std::function<void()> exit_program;
  // Told every status line shown (text, a space, detail); may be empty.
  std::function<void(const std::string& caption)> status_shown;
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
};

class Session {
 public:
  Session(modem::LineIo& line, platform::Clock& clock, platform::EventPump& pump,
          SessionHooks hooks, const Settings& settings, SessionFiles files = {});

  // What became of the order: sent; printed instead; not sent (no phone
  // number is configured); a fault (the command file could not be
  // created). Quit ends the program through the exit hook (where that
  // returns: not sent).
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
  // The sender's status hook: lets the user interface run, at most once a
  // timer tick (kTransferEventsMs of the clock).
  void TransferStatus(int16_t& code);
  static constexpr int64_t kTransferEventsMs = 55;

  // Hangs up a call that may still be up now that its use ends (the order
  // sent, the last attempt failed, a Cancel, the way out): back on hook and
  // in command mode, bounded by kUserWaits, a Cancel confirmed meanwhile
  // ends it; on a stop request by kStopping, without Cancel. Nothing
  // happens when no call was connected since the last hang-up.
  void EndCall(bool stop_requested);
  static const HangUpTimes kUserWaits;
  static const HangUpTimes kStopping;

  // The progress text of the current call.
  const std::string& CallStatus() const { return call_status_; }

 private:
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
  SessionHooks hooks_;
  // Read at start; the telephone setup updates its part between attempts.
  const Settings& settings_;
  SessionFiles files_;
  // A call was connected and not hung up since.
  bool call_up_ = false;
  std::string call_status_;
  // When TransferStatus last ran the loop during this upload.
  std::optional<int64_t> events_run_ms_;
};

// The text of the Retry/Print/Quit box after a failed call.
std::string OrderFailureText(bool cancelled);

}  // namespace orderkit::session
