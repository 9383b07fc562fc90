#pragma once
// The start-up procedure and main flow, and the one orderly way out,
// ExitProgram.
#include <functional>
#include <string>

#include "base/settings.h"
#include "base/state.h"

namespace orderkit {

// What the program's phases are made of. The main program wires the real
// forms, diagnostics and call; tests wire fakes.
struct Phases {
  std::function<void()> clear_screen;
  // The order form, shown modally; returns when it hides itself.
  std::function<void()> show_order_form;
  std::function<void()> unload_order_form;
  // The modem search; true when a modem with a phone line is left open.
  std::function<bool()> modem_diagnostics;
  // Alternate run: the wait window one row taller, shown without waiting.
  std::function<void()> show_trace_window;
  std::function<bool(int port)> open_modem_port;
  std::function<bool()> place_order_call;
  std::function<void()> mouse_reset_and_show;
  // The run time's own box: text and OK, no title.
  std::function<void(const std::string& text)> plain_message;
  // The centred one-button message box.
  std::function<void(const std::string& text)> message_box;
};

// Runs the program after the settings are loaded: the normal run for an
// empty or all-blank command line, else the alternate run. Returns the exit
// status for the ways out that end the program directly; the normal end is
// `ExitProgram`, which the caller runs when this returns kRunFinished.
inline constexpr int kRunFinished = -1;
// `settings` gives the service run's port and the closing message.
int RunProgram(const std::string& command_line, Phases& phases, ProgramState& state,
               const Settings& settings);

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
  ProgramExit(const ProgramExit&) = delete;
  ProgramExit& operator=(const ProgramExit&) = delete;

  // Stops the wait window's timer, closes the port, deletes comm.inp,
  // restores the terminal, runs the last cleanup (platform/cleanup.h) and
  // ends the process with `status` (0 but when the order could not be sent
  // for a fault).
  [[noreturn]] void ExitProgram(int status = 0);
  // The same steps for a signal that asked the program to end, with the exit
  // status 128 + the signal's number, as a shell reports it. Returns only
  // when the exit steps are already running (they run the event loop while
  // the port drains); those then finish the exit.
  void ExitOnSignal(int sig);
  // The same steps for the user who leaves where no form can be shown (the
  // terminal too small): `message` as one line on standard error once the
  // terminal is back, and the exit status `status`. Returns only when the
  // exit steps are already running.
  void ExitWithMessage(int status, const std::string& message);
  // Runs the exit steps without ending the process (ExitProgram and tests).
  void RunExitSteps();

 private:
  ExitHooks hooks_;
  bool exiting_ = false;  // the exit steps are under way
};

// The closing message from the three "Congrats" lines of section "Product".
std::string ClosingMessage(const ProductSettings& product);

}  // namespace orderkit
