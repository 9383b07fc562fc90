#pragma once
// The telephone setup form Prefix: the dialing prefix for an outside line,
// tone or pulse dialing, and whether toll-free "800" numbers need a leading
// "1". It shows the values of section "Modem" of TELVANE.INI and writes them
// back when the user presses Continue, its only way out.
//
//   telephone = dialogs.ShowTelephoneSetup(telephone);   // before each call attempt; modal
#include "forms/runtime/form.h"

namespace orderkit::forms {

inline constexpr int kMaxPrefixLength = 5;

class Dialogs;

// Gives form Prefix its design and load step (Dialogs does it once): its
// alerts sound on the dialogs' speaker, and a setting that cannot be saved
// is told in their message box.
void PreparePrefix(Form& form, Dialogs& dialogs);

}  // namespace orderkit::forms
