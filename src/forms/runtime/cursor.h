#pragma once
// Where the terminal cursor stands once a screen has been painted. A screen
// reader, a braille line or a magnifier reads the terminal through its
// cursor, so it follows the focus of the active form: a button on the
// access letter of its caption (its first letter when it has none), an
// option button or check box on its mark, a list on its selected row, a
// text box at its caret. The forms behind never move it.
#include "forms/runtime/form.h"
#include "forms/runtime/screen.h"

namespace orderkit::forms {

// The cursor for `active` (nullptr: no form shows, the cursor is hidden)
// on a `frame` already painted. A form whose focus rests on nothing that
// shows puts it on its first line of text.
Caret FocusCursor(const Form* active, const CellBuffer& frame);

}  // namespace orderkit::forms
