#pragma once
// The telephone setup form Prefix: the dialing prefix for an outside line,
// tone or pulse dialing, and whether toll-free "800" numbers need a leading
// "1". It shows the values of section "Modem" of TELVANE.INI and writes them
// back when the user presses Continue, its only way out.
//
//   forms::ShowTelephoneSetup();   // before each call attempt; modal
#include "forms/runtime/form.h"

namespace orderkit::forms {

inline constexpr int kMaxPrefixLength = 5;

// Shows form Prefix modally until Continue has saved the three settings.
// The form stays loaded, so the next display shows the values just saved.
void ShowTelephoneSetup();

// The form, for tests and for callers that look at it.
Form& Prefix();

}  // namespace orderkit::forms
