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

// Every phase and exit step is wired by main; one left unset is a wiring
// fault, never a step quietly skipped.
void Call(const std::function<void()>& f, const char* name) { Required(f, name)(); }

int NormalRun(Phases& phases, ProgramState& s) {
  platform::RemoveFile(kCommandFile);
  s.OrderSaved = 0;
  while (s.OrderSaved == 0) {
    Call(phases.show_order_form, "Phases show_order_form");
    Call(phases.unload_order_form, "Phases unload_order_form");
    if (s.CancelRequested) {
      Call(phases.clear_screen, "Phases clear_screen");
      return 0;
    }
  }
  // The order form stored the order and its date as one record.
  s.ModemReady = phases.modem_diagnostics() ? kTrue : kFalse;
  return kRunFinished;
}

int AlternateRun(Phases& phases, ProgramState& s) {
  phases.plain_message("Alternate");
  s.TraceMode = kTrue;
  Call(phases.show_trace_window, "Phases show_trace_window");
  s.WaitShown = kTrue;
  s.ModemReady = kTrue;
  std::string port_text;
  if (!ReadProfile("Modem", "COMM PORT", "", port_text, kSettingsFile)) {
    phases.plain_message("No COMM PORT...can't fake it");
    return 1;
  }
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

std::string ClosingMessage() {
  std::string l1, l2, l3;
  ReadProfile("Product", "Congrats1", "   Thank you for ordering Ostrel Antivirus!    ", l1,
              kSettingsFile);
  ReadProfile("Product", "Congrats2", std::string(47, ' '), l2, kSettingsFile);
  ReadProfile("Product", "Congrats3", "Your order will be shipped as soon as possible.", l3,
              kSettingsFile);
  return l1 + "\r\r" + l2 + "\r\r" + l3;
}

int RunProgram(const std::string& command_line, Phases& phases, ProgramState& state) {
  Call(phases.clear_screen, "Phases clear_screen");
  const int status =
      AllBlank(command_line) ? NormalRun(phases, state) : AlternateRun(phases, state);
  if (status != kRunFinished) return status;
  Call(phases.mouse_reset_and_show, "Phases mouse_reset_and_show");
  if (state.ModemReady && phases.place_order_call()) phases.message_box(ClosingMessage());
  return kRunFinished;
}

void ProgramExit::RunExitSteps() {
  if (exiting_) return;
  exiting_ = true;
  Call(hooks_.stop_timer, "ExitHooks stop_timer");
  Call(hooks_.close_modem_port, "ExitHooks close_modem_port");
  platform::RemoveFile(kCommandFile);
  Call(hooks_.restore_terminal, "ExitHooks restore_terminal");
  exiting_ = false;
}

void ProgramExit::ExitProgram() {
  RunExitSteps();
  platform::RunCleanup();
  std::fflush(nullptr);
  std::_Exit(0);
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
