#pragma once
// Editing keys of a text box: caret movement, Backspace and Delete, and
// typed characters that replace the selection.
#include <cstdint>

#include "forms/runtime/control.h"

namespace orderkit::forms {

// Applies one key to the text box. Returns false when the key is refused
// (the box is full), so that the caller can sound the beep.
bool EditTextBoxKey(Control& box, int32_t key);

}  // namespace orderkit::forms
