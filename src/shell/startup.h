#pragma once
// The start-up procedure and main flow, and the one orderly way out,
// ExitProgram.
#include <functional>
#include <string>

#include "base/order_outcome.h"
#include "base/settings.h"
#include "base/state.h"
#include "modem/diagnostics.h"
#include "shell/exit_status.h"

namespace orderkit {

// What the program's phases are made of. The main program wires the real
// forms, diagnostics and call; tests wire fakes.
struct Phases {
  std::function<void()> clear_screen;
  // The order form, shown modally; returns when it hides itself.
  std::function<void()> show_order_form;
  std::function<void()> unload_order_form;
  // The modem search; true when a modem with a phone line is left open,
  // else what became of the order without one.
  std::function<modem::SearchResult()> modem_diagnostics;
  // Alternate run: the wait window one row taller, shown without waiting.
  std::function<void()> show_trace_window;
  std::function<bool(int port)> open_modem_port;
  // What became of the order.
  std::function<OrderOutcome()> place_order_call;
  std::function<void()> mouse_reset_and_show;
  // The run time's own box: text and OK, no title.
  std::function<void(const std::string& text)> plain_message;
  // The centred one-button message box.
  std::function<void(const std::string& text)> message_box;
};

// How the run ended: what became of the order, and whether the usual way
// out, `ExitProgram`, is still to run (the caller runs it). The order
// form's Cancel and the service run's checks end the program directly.
struct RunEnd {
  OrderOutcome outcome;
  bool exit_program = true;
};

// Runs the program after the settings are loaded: the normal run for an
// empty or all-blank command line, else the alternate run. `settings`
// gives the service run's port and the closing message; `order_file` is
// the record the service run sends.
RunEnd RunProgram(const std::string& command_line, Phases& phases, ProgramState& state,
                  const Settings& settings, const std::string& order_file = kOrderFile);

// Why the service run has no order to send in `order_file` (missing, empty,
// unreadable, or without section ORDER), in a few words; "" when it holds
// one.
std::string NoStoredOrder(const std::string& order_file);

// What the way out must stop and close.
struct ExitHooks {
  std::function<void()> stop_timer;
  std::function<void()> close_modem_port;
  std::function<void()> restore_terminal;
};

// The one orderly way out once a modem port may be open. main owns the one
// instance and hands it to whatever may end the program (the Quit choice,
// a failed printout, a signal).
class ProgramExit {
 public:
  // Every exit hook is required (checked here).
  explicit ProgramExit(ExitHooks hooks);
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
  ExitHooks hooks_;
  const ExitReport* report_ = nullptr;
  bool exiting_ = false;  // the exit steps are under way
};

// The closing message from the three "Congrats" lines of section "Product".
std::string ClosingMessage(const ProductSettings& product);

}  // namespace orderkit
