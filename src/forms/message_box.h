#pragma once
// The two modal boxes that carry the program's messages and questions.
// MessageBox sizes form MsgBoxYesNo to the message; AskRetryPrintQuit shows
// form Askprint with Retry, Print and Quit.
#include <cstdint>
#include <string>

#include "forms/runtime/form.h"

namespace orderkit::forms {

inline constexpr char kDefaultTitle[] = "Ostrel Virus Scan";

// Shows `text` (lines separated by CR) with one button (twoButtons == 0) or
// two. Empty arguments are filled with their defaults: firstCaption "&Yes"
// with two buttons else "OK", secondCaption "&No", title "Ostrel Virus
// Scan". alignment: 1 right, 2 centred, other values left. Returns -1 when
// the first button was pressed, else 0. Without an installed run time the
// text goes to stderr and the answer is 0.
int16_t MessageBox(std::string& text, std::string& firstCaption, std::string& secondCaption,
                   std::string& title, int16_t alignment, int16_t twoButtons);

// The plain message: default title, centred, one OK button.
void MessageBox(const std::string& text);

// Retry, Print or Quit: returns 0, 1 or 2 (2 without an installed run time,
// after writing the text to stderr).
int16_t AskRetryPrintQuit(const std::string& text);

// The two forms, for callers and tests that look at them.
Form& MsgBoxYesNo();
Form& Askprint();

}  // namespace orderkit::forms
