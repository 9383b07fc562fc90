#pragma once
// The two modal boxes that carry the program's messages and questions:
// Dialogs::MessageBox sizes form MsgBoxYesNo to the message;
// Dialogs::AskRetryPrintQuit shows form Askprint with Retry, Print and Quit.
#include "forms/runtime/form.h"

namespace orderkit::forms {

inline constexpr char kDefaultTitle[] = "Ostrel Virus Scan";

// Give the two forms their design and load steps (Dialogs does it once).
void PrepareMsgBoxYesNo(Form& form);
void PrepareAskprint(Form& form);

}  // namespace orderkit::forms
