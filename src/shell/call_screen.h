#pragma once
// The screen side of the modem search and the order call: the wait window,
// the mouse, the dialogs' boxes and telephone setup, and printing the order
// form. main builds one and hands it to both.
#include "base/settings.h"
#include "base/state.h"
#include "forms/dialogs.h"
#include "forms/mouse.h"
#include "forms/wait_form.h"
#include "modem/call_screen.h"
#include "modem/diagnostics.h"
#include "platform/clock.h"
#include "serial/port_report.h"
#include "serial/ports/port_device_factory.h"
#include "session/session.h"
#include "shell/print_screen.h"

namespace orderkit {

class ProgramCallScreen final : public modem::CallScreen, public session::TelephoneSetup {
 public:
  ProgramCallScreen(forms::WaitForm& wait, forms::Mouse& mouse, forms::Dialogs& dialogs,
                    ProgramPrintScreen& print)
      : wait_(wait), mouse_(mouse), dialogs_(dialogs), print_(print) {}

  void Message(const std::string& text) override;
  int16_t AskRetryPrintQuit(const std::string& text) override;
  bool PrintOrderForm() override;
  void SlideShowStep(const std::string& section) override;
  void SetWaitTag(const std::string& tag) override;
  void ShowWaitWindow() override;
  void RefreshMouse() override;
  TelephoneSettings ShowTelephoneSetup(const TelephoneSettings& shown) override;

 private:
  forms::WaitForm& wait_;
  forms::Mouse& mouse_;
  forms::Dialogs& dialogs_;
  ProgramPrintScreen& print_;
};

// What the port rules and the network connect noticed about each port.
class ProgramPortNotes final : public modem::PortNotes {
 public:
  explicit ProgramPortNotes(const serial::PortDeviceFactory& ports) : ports_(ports) {}
  std::string Reason(int port) const override { return ports_.Reason(port); }

 private:
  const serial::PortDeviceFactory& ports_;
};

// The ports' devices and network addresses, from the settings.
class ProgramPortMap final : public serial::PortMap {
 public:
  explicit ProgramPortMap(const PortSettings& ports) : ports_(ports) {}
  std::string Value(int port) const override { return ports_.Device(port); }

 private:
  const PortSettings& ports_;
};

// What the port side tells about a port goes to the trace, when it is on.
class ProgramPortReport final : public serial::PortReport {
 public:
  ProgramPortReport(const ProgramState& state, const platform::Clock& clock)
      : state_(state), clock_(clock) {}
  void Note(int port, const std::string& text) override;

 private:
  const ProgramState& state_;
  const platform::Clock& clock_;
};

}  // namespace orderkit
