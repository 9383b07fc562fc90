#pragma once
// Composes the whole screen from the desktop and the visible forms.
#include <vector>

#include "forms/runtime/form.h"
#include "forms/runtime/layout.h"
#include "forms/runtime/runtime.h"
#include "forms/runtime/screen.h"

namespace orderkit::forms {

struct PaintInput {
  const std::vector<Form*>* forms = nullptr;  // bottom to top
  const ScreenSettings* settings = nullptr;
  Form* active = nullptr;
  bool forms_hidden = false;
};

// Paints into `frame` (already sized to the screen) and returns where the
// cursor stands.
Caret PaintScreen(CellBuffer& frame, const PaintInput& in);

// The cells of a form's open drop-down list.
Rect DropDownRect(const Form& form);

}  // namespace orderkit::forms
