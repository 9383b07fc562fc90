#pragma once
// The "are you sure" question behind every Cancel button.
#include <string>

#include "base/state.h"
#include "forms/dialogs.h"
#include "forms/mouse.h"

namespace orderkit::forms {

// context is a form's tag: "REGISTER" sounds the alert and only asks;
// "WAIT" and "MD" (and any other tag) refresh the mouse first and also set
// CancelRequested on Yes and clear it on No. True when the user said Yes.
// The question is the dialogs' message box; the alert sounds on their speaker.
bool ConfirmCancel(const std::string& context, ProgramState& state, Mouse& mouse, Dialogs& dialogs);

}  // namespace orderkit::forms
