#include "shell/startup.h"

#include <cstdio>
#include <cstdlib>

#include "base/hooks.h"
#include "base/numbers.h"
#include "base/profile.h"
#include "base/program_files.h"
#include "base/state.h"
#include "base/text.h"
#include "platform/cleanup.h"
#include "platform/files.h"

namespace orderkit {

namespace {

// Every phase is wired by main; one left unset is a wiring fault, found
// before the run starts, never a step quietly skipped or a crash half-way.
void CheckPhases(const Phases& p) {
  Required(p.clear_screen, "Phases clear_screen");
  Required(p.show_order_form, "Phases show_order_form");
  Required(p.unload_order_form, "Phases unload_order_form");
  Required(p.modem_diagnostics, "Phases modem_diagnostics");
  Required(p.show_trace_window, "Phases show_trace_window");
  Required(p.open_modem_port, "Phases open_modem_port");
  Required(p.place_order_call, "Phases place_order_call");
  Required(p.mouse_reset_and_show, "Phases mouse_reset_and_show");
  Required(p.plain_message, "Phases plain_message");
  Required(p.message_box, "Phases message_box");
}

int NormalRun(Phases& phases, ProgramState& s) {
  platform::RemoveFile(kCommandFile);
  s.OrderSaved = 0;
  while (s.OrderSaved == 0) {
    phases.show_order_form();
    phases.unload_order_form();
    if (s.CancelRequested) {
      phases.clear_screen();
      return 0;
    }
  }
  // The order form stored the order and its date as one record.
  s.ModemReady = phases.modem_diagnostics() ? kTrue : kFalse;
  return kRunFinished;
}

int AlternateRun(Phases& phases, ProgramState& s, const CallSettings& call) {
  phases.plain_message("Alternate");
  s.TraceMode = kTrue;
  phases.show_trace_window();
  s.WaitShown = kTrue;
  s.ModemReady = kTrue;
  if (!call.comm_port) {
    phases.plain_message("No COMM PORT...can't fake it");
    return 1;
  }
  const std::string& port_text = *call.comm_port;
  const int port = port_text.size() >= 4 ? LeadingInt(port_text.substr(3)) : 0;
  if (port < 1 || port > 4) {
    phases.plain_message("invalid port");
    return 1;
  }
  if (!phases.open_modem_port(port)) {
    phases.plain_message("Open Failed");
    return 1;
  }
  return kRunFinished;
}

}  // namespace

std::string ClosingMessage(const ProductSettings& product) {
  const auto& lines = product.congrats;
  return lines[0] + "\r\r" + lines[1] + "\r\r" + lines[2];
}

int RunProgram(const std::string& command_line, Phases& phases, ProgramState& state,
               const Settings& settings) {
  CheckPhases(phases);
  phases.clear_screen();
  const int status = AllBlank(command_line) ? NormalRun(phases, state)
                                            : AlternateRun(phases, state, settings.call);
  if (status != kRunFinished) return status;
  phases.mouse_reset_and_show();
  if (state.ModemReady && phases.place_order_call())
    phases.message_box(ClosingMessage(settings.product));
  return kRunFinished;
}

ProgramExit::ProgramExit(ExitHooks hooks) : hooks_(std::move(hooks)) {
  Required(hooks_.stop_timer, "ExitHooks stop_timer");
  Required(hooks_.close_modem_port, "ExitHooks close_modem_port");
  Required(hooks_.restore_terminal, "ExitHooks restore_terminal");
}

void ProgramExit::RunExitSteps() {
  if (exiting_) return;
  exiting_ = true;
  hooks_.stop_timer();
  hooks_.close_modem_port();
  platform::RemoveFile(kCommandFile);
  hooks_.restore_terminal();
  exiting_ = false;
}

void ProgramExit::ExitProgram(int status) {
  RunExitSteps();
  platform::RunCleanup();
  std::fflush(nullptr);
  std::_Exit(status);
}

void ProgramExit::ExitOnSignal(int sig) {
  if (exiting_) return;
  RunExitSteps();
  platform::RunCleanup();
  std::fflush(nullptr);
  std::_Exit(128 + sig);
}

void ProgramExit::ExitWithMessage(int status, const std::string& message) {
  if (exiting_) return;
  RunExitSteps();
  platform::RunCleanup();
  std::fflush(nullptr);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace orderkit
