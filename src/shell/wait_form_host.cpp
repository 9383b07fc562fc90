#include "shell/wait_form_host.h"

#include "forms/confirm_cancel.h"

namespace orderkit {

ProgramWaitFormHost::ProgramWaitFormHost(modem::LineIo& line, ProgramState& state,
                                         forms::Mouse& mouse, forms::Dialogs& dialogs)
    : line_(line), state_(state), mouse_(mouse), dialogs_(dialogs) {}

void ProgramWaitFormHost::UpdateLights() { line_.UpdateLights(); }

void ProgramWaitFormHost::PollReceive() { line_.PollReceive(); }

bool ProgramWaitFormHost::ConfirmCancel(const std::string& context) {
  return forms::ConfirmCancel(context, state_, mouse_, dialogs_);
}

}  // namespace orderkit
