#pragma once
// The program's side of the run and of the way out: the real forms, the
// modem search, the port and the call behind Phases and ExitSteps.
#include <string>

#include "forms/dialogs.h"
#include "forms/mouse.h"
#include "forms/runtime/runtime.h"
#include "forms/wait_form.h"
#include "modem/diagnostics.h"
#include "modem/line_io.h"
#include "order/register_form.h"
#include "serial/ports/port_device_factory.h"
#include "session/session.h"
#include "shell/exit_status.h"
#include "shell/startup.h"

namespace orderkit {

// Stops the wait window's timer, hangs up a call left up and closes the
// port, and gives the terminal back.
class ProgramExitSteps final : public ExitSteps {
 public:
  ProgramExitSteps(forms::WaitForm& wait, modem::LineIo& line) : wait_(wait), line_(line) {}
  // The call, once built: hung up on the way out. The way out exists
  // before it, as the call itself may end the program.
  void SetCall(session::Session* call) { call_ = call; }

  void StopTimer() override;
  void CloseModemPort() override;
  void RestoreTerminal() override;

 private:
  forms::WaitForm& wait_;
  modem::LineIo& line_;
  session::Session* call_ = nullptr;
};

// What the program is made of, as the run asks for it.
struct ProgramParts {
  forms::Runtime& rt;
  forms::Dialogs& dialogs;
  forms::Mouse& mouse;
  forms::WaitForm& wait;
  order::Register& order_form;
  modem::Diagnostics& diagnostics;
  modem::LineIo& line;
  // Why a port could not be used, for the report of a port that will not
  // open.
  const serial::PortDeviceFactory& port_notes;
  RunReport& report;
  session::Session& call;
};

class ProgramPhases final : public Phases {
 public:
  explicit ProgramPhases(const ProgramParts& parts) : p_(parts) {}

  void ClearScreen() override;
  order::OrderFormEnd ShowOrderForm() override;
  void UnloadOrderForm() override;
  modem::SearchResult ModemDiagnostics() override;
  void ShowTraceWindow() override;
  // A port that will not open is reported with its reason at the end.
  bool OpenModemPort(int port) override;
  OrderOutcome PlaceOrderCall() override;
  void MouseResetAndShow() override;
  void PlainMessage(const std::string& text) override;
  void MessageBox(const std::string& text) override;

 private:
  ProgramParts p_;
};

}  // namespace orderkit
