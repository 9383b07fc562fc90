#include "forms/confirm_cancel.h"

#include "base/state.h"
#include "base/text.h"
#include "forms/dialogs.h"
#include "forms/mouse.h"

namespace orderkit::forms {

namespace {
constexpr char kCancelQuestion[] = "Are you sure you want to cancel?";
}  // namespace

bool ConfirmCancel(const std::string& context, ProgramState& state, Mouse& mouse,
                   Dialogs& dialogs) {
  const std::string which = UpperAscii(context);
  std::string text = kCancelQuestion;
  if (which == "REGISTER") {
    dialogs.AlertBeep();
    std::string yes = "&Yes", no = "&No", title = "Ostrel Virus Scan";
    return dialogs.MessageBox(text, yes, no, title, 0, -1) != 0;
  }
  // The wait window's contexts, "WAIT" and "MD"; any other tag asks the same.
  RefreshMouse(mouse);
  std::string yes, no, title = "Cancel Communications";
  const bool sure = dialogs.MessageBox(text, yes, no, title, 0, -1) != 0;
  state.CancelRequested = sure ? kTrue : kFalse;
  return sure;
}

}  // namespace orderkit::forms
