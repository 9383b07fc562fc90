#pragma once
// What the parts of a form (lifecycle, focus, keys, mouse) share when they
// run event handlers and press buttons.
#include <utility>

#include "forms/runtime/control.h"
#include "forms/runtime/layout.h"

namespace orderkit::forms {

// Handlers may unload the form that owns them; the copy keeps the callable
// alive until it returns.
template <typename Fn, typename... Args>
void Fire(const Fn& fn, Args&&... args) {
  if (!fn) return;
  Fn copy = fn;
  copy(std::forward<Args>(args)...);
}

// A button press through the keyboard or the mouse: it takes the focus,
// then clicks.
inline void PressButton(Control& button) {
  if (!button.Enabled() || !Shown(button)) return;
  button.SetFocus();
  button.Click();
}

}  // namespace orderkit::forms
