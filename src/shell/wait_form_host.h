#pragma once
// The wait window's host in the program: its ticks refresh the line I/O's
// lights and poll what the modem sent; its Cancel asks the program's
// question and sets CancelRequested.
#include <string>

#include "base/state.h"
#include "forms/dialogs.h"
#include "forms/mouse.h"
#include "forms/wait_form.h"
#include "modem/line_io.h"

namespace orderkit {

class ProgramWaitFormHost final : public forms::WaitFormHost {
 public:
  ProgramWaitFormHost(modem::LineIo& line, ProgramState& state, forms::Mouse& mouse,
                      forms::Dialogs& dialogs);

  void UpdateLights() override;
  void PollReceive() override;
  bool ConfirmCancel(const std::string& context) override;

 private:
  modem::LineIo& line_;
  ProgramState& state_;
  forms::Mouse& mouse_;
  forms::Dialogs& dialogs_;
};

}  // namespace orderkit
