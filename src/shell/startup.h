#pragma once
// The start-up procedure and main flow, and the one orderly way out,
// ExitProgram.
#include <string>

#include "base/order_outcome.h"
#include "base/settings.h"
#include "base/state.h"
#include "modem/diagnostics.h"
#include "order/register_form.h"
#include "platform/file_system.h"
#include "shell/exit_status.h"

namespace orderkit {

// What the run asks of the program: the order form, the modem search, the
// trace window, the port, the call, the mouse and the boxes. The program
// implements it once (program_run.h); tests record what was asked.
class Phases {
 public:
  virtual ~Phases() = default;
  virtual void ClearScreen() = 0;
  // The order form, shown modally; what the user did with it.
  virtual order::OrderFormEnd ShowOrderForm() = 0;
  virtual void UnloadOrderForm() = 0;
  // True when a modem with a phone line is left open, else what became of
  // the order without one.
  virtual modem::SearchResult ModemDiagnostics() = 0;
  // Service run: the wait window one row taller, shown without waiting.
  virtual void ShowTraceWindow() = 0;
  virtual bool OpenModemPort(int port) = 0;
  // What became of the order.
  virtual OrderOutcome PlaceOrderCall() = 0;
  virtual void MouseResetAndShow() = 0;
  // The run time's own box: text and OK, no title.
  virtual void PlainMessage(const std::string& text) = 0;
  // The centred one-button message box.
  virtual void MessageBox(const std::string& text) = 0;
};

// How the run ended: what became of the order, and whether the usual way
// out, `ExitProgram`, is still to run (the caller runs it). The order
// form's Cancel and the service run's checks end the program directly.
struct RunEnd {
  OrderOutcome outcome;
  bool exit_program = true;
};

// Runs the program after the settings are loaded: the normal run for an
// empty or all-blank command line, else the service run. `settings`
// gives the service run's port and the closing message; `order_file` is
// the record the service run sends.
// `files` holds the command file and the record, the disk when not given.
RunEnd RunProgram(const std::string& command_line, Phases& phases, ProgramState& state,
                  const Settings& settings, const std::string& order_file,
                  platform::FileSystem& files);
RunEnd RunProgram(const std::string& command_line, Phases& phases, ProgramState& state,
                  const Settings& settings, const std::string& order_file = kOrderFile);

// Why the service run has no order to send in `order_file` (missing, empty,
// unreadable, or without section ORDER), in a few words; "" when it holds
// one.
std::string NoStoredOrder(const std::string& order_file, platform::FileReader& files);
std::string NoStoredOrder(const std::string& order_file);

// What the way out must stop and close, in this order.
class ExitSteps {
 public:
  virtual ~ExitSteps() = default;
  // The wait window's timer, so no tick touches the port being closed.
  virtual void StopTimer() = 0;
  // Ends a call left up, then closes the port.
  virtual void CloseModemPort() = 0;
  virtual void RestoreTerminal() = 0;
};

// The one orderly way out once a modem port may be open. main owns the one
// instance and hands it to whatever may end the program (the Quit choice,
// a failed printout, a signal).
class ProgramExit {
 public:
  explicit ProgramExit(ExitSteps& steps) : steps_(steps) {}
  // What to say on standard error, once the terminal is back, about what
  // became of the order; none set: nothing. Wired once by main.
  void SetReport(const ExitReport* report) { report_ = report; }
  ProgramExit(const ProgramExit&) = delete;
  ProgramExit& operator=(const ProgramExit&) = delete;

  // Stops the wait window's timer, closes the port, deletes comm.inp,
  // restores the terminal, runs the last cleanup (platform/cleanup.h),
  // writes the report and ends the process with the exit status of
  // `outcome`.
  [[noreturn]] void ExitProgram(const OrderOutcome& outcome);
  // The same steps for a signal that asked the program to end, with the exit
  // status 128 + the signal's number, as a shell reports it. Returns only
  // when the exit steps are already running (they run the event loop while
  // the port drains); those then finish the exit.
  void ExitOnSignal(int sig);
  // The same steps for the user who leaves where no form can be shown (the
  // terminal too small): `message` as one line on standard error once the
  // terminal is back, then the report, and the exit status of `outcome`.
  // Returns only when the exit steps are already running.
  void ExitWithMessage(const OrderOutcome& outcome, const std::string& message);
  // Runs the exit steps without ending the process (ExitProgram and tests).
  void RunExitSteps();
  // The report's lines for `outcome` on standard error.
  void Report(const OrderOutcome& outcome) const;

 private:
  ExitSteps& steps_;
  const ExitReport* report_ = nullptr;
  bool exiting_ = false;  // the exit steps are under way
};

// The closing message from the three "Congrats" lines of section "Product".
std::string ClosingMessage(const ProductSettings& product);

}  // namespace orderkit
