#pragma once
// The colour scheme every form applies when it loads, and the two ways the
// forms centre themselves on the screen.
#include <cstdint>

#include "forms/runtime/form.h"
#include "forms/runtime/runtime.h"

namespace orderkit::forms {

// The colour scheme is the run time's ScreenSettings, loaded from section
// "Colors" of TELVANE.INI at start: dialog_fore and dialog_back are the
// dialog text and background ("Foreground", "Background"), textbox_fore and
// textbox_back the text boxes', button the buttons'. This is the installed
// run time's (the defaults when there is none).
ScreenSettings ColorScheme();

// Sets the colours the forms are designed in (fore and back: the colours a
// control has before ApplyColors) from the scheme's dialog colours when
// both are colours (0 to 15), so that controls the walk does not reach
// follow the scheme; otherwise the built-in design, black on light grey,
// which the walk then leaves on every element it cannot reach.
void SetDesignColors(ScreenSettings& settings);

// Gives the form and the elements 0 to 100 of its arrays Frame1, Label1,
// Picture1, Check1, Option1, Combo1 the dialog colours and Text1 the text
// box colours. A colour outside 0 to 15 is not applied and ends the walk of
// that array after element 0 (whose other colour is still set).
void ApplyColors(Form& form);

// (outer - inner) / 2 rounded to the nearest integer, halves to even.
int CenterRounded(int outer, int inner);
// (outer - inner) / 2 with the half dropped (integer division).
int CenterTruncated(int outer, int inner);

// Places the form in the middle of the run time's screen by either rule.
void CenterFormRounded(Form& form);
void CenterFormTruncated(Form& form);

}  // namespace orderkit::forms
