/*
 * Carries out the run's phases and exit steps by forwarding them to the real forms, modem line and
 * call. A port that fails to open leaves its reason in the report, which is read when the run
 * ends.
 */
#include "shell/program_run.h"

#include "forms/runtime/terminal_screen.h"
#include "platform/termination.h"

namespace orderkit {

void ProgramExitSteps::StopTimer() { wait_.StopTimer(); }

void ProgramExitSteps::CloseModemPort() {
  // No call exists until SetCall, hence the null test. EndCall comes before the port closes
  // because hanging up needs the line; its argument is true when a terminating signal is pending.
  if (call_) call_->EndCall(platform::PendingTermination() != 0);
  line_.CloseModemPort();
}

// The forms:: qualifier matters: without it the method would call itself endlessly.
void ProgramExitSteps::RestoreTerminal() { forms::RestoreTerminal(); }

void ProgramPhases::ClearScreen() { p_.rt.ClearScreen(); }

order::OrderFormEnd ProgramPhases::ShowOrderForm() { return p_.order_form.RunModal(); }

void ProgramPhases::UnloadOrderForm() { p_.order_form.Unload(); }

modem::SearchResult ProgramPhases::ModemDiagnostics() { return p_.diagnostics.ModemDiagnostics(); }

void ProgramPhases::ShowTraceWindow() {
  p_.wait.SetTraceLayout(true);
  p_.wait.Show();
}

bool ProgramPhases::OpenModemPort(int port) {
  if (p_.line.OpenModemPort(static_cast<int16_t>(port)) != 0) return true;
  p_.report.PortAbsent(
      port, modem::PortAbsentReason(p_.port_notes.Reason(port), p_.line.Com().LastErrno()));
  return false;
}

OrderOutcome ProgramPhases::PlaceOrderCall() { return p_.call.PlaceOrderCall(); }

void ProgramPhases::MouseResetAndShow() { forms::RefreshMouse(p_.mouse); }

void ProgramPhases::PlainMessage(const std::string& text) { p_.rt.MsgBox(text); }

void ProgramPhases::MessageBox(const std::string& text) { p_.dialogs.MessageBox(text); }

}  // namespace orderkit
