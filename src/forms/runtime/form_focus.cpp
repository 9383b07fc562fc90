// A form's focus: the tab order, moving the focus and keeping it on a
// control that can take it.
#include <algorithm>
#include <vector>

#include "forms/runtime/form.h"
#include "forms/runtime/form_events.h"
#include "forms/runtime/runtime.h"

namespace orderkit::forms {
namespace {

// Only the selected member of an option group is a tab stop, so Tab walks
// into and out of the group rather than through it.
bool IsTabStop(const Control& c) {
  if (!c.CanFocus() || c.TabIndex() < 0) return false;
  if (c.Kind() != ControlKind::kOptionButton || c.Value() != 0) return true;
  for (const auto& other : c.GetForm().Controls()) {
    if (other->Kind() == ControlKind::kOptionButton && other->Container() == c.Container() &&
        other->Value() != 0 && other->CanFocus()) {
      return false;
    }
  }
  return true;
}

}  // namespace

void Form::FocusInitial() {
  if (Control* first = NextInTabOrder(nullptr)) SetFocusTo(first);
}

void Form::SetFocusTo(Control* control) {
  if (!control || &control->GetForm() != this || !control->CanFocus()) return;
  if (control == focus_) return;
  dropped_ = nullptr;
  if (!visible_) {
    // Recorded for the next Show, which runs got focus.
    focus_ = control;
    if (control->Kind() == ControlKind::kOptionButton) control->SetValue(-1);
    return;
  }
  Control* old = focus_;
  focus_ = control;
  if (runtime_) runtime_->MarkDirty();
  if (old) Fire(old->on_lost_focus, *old);
  if (focus_ != control) return;  // a lost-focus handler moved it elsewhere
  // An option button that takes the focus becomes the selected one.
  if (control->Kind() == ControlKind::kOptionButton) control->SetValue(-1);
  Fire(control->on_got_focus, *control);
}

void Form::ControlLostReach(Control&) {
  if (dropped_ && !dropped_->CanFocus()) dropped_ = nullptr;
  if (!focus_ || focus_->CanFocus()) return;
  if (Control* next = NextInTabOrder(focus_)) {
    SetFocusTo(next);
  } else {
    focus_ = nullptr;
  }
}

Control* Form::NextInTabOrder(const Control* from, bool forward) const {
  std::vector<Control*> order;
  for (const auto& c : controls_) {
    if (IsTabStop(*c) || c.get() == from) order.push_back(c.get());
  }
  std::stable_sort(order.begin(), order.end(), [](const Control* a, const Control* b) {
    return a->TabIndex() < b->TabIndex();
  });
  if (order.empty()) return nullptr;
  auto it = std::find(order.begin(), order.end(), from);
  if (it == order.end()) {
    // `from` is not in the order (nullptr, or out of it): start at the
    // first stop after its tab index.
    int from_index = from ? from->TabIndex() : -1;
    for (size_t i = 0; i < order.size(); ++i) {
      size_t k = forward ? i : order.size() - 1 - i;
      if (forward ? order[k]->TabIndex() > from_index : order[k]->TabIndex() < from_index) {
        return order[k];
      }
    }
    return forward ? order.front() : order.back();
  }
  size_t pos = static_cast<size_t>(it - order.begin());
  for (size_t step = 1; step <= order.size(); ++step) {
    size_t k = forward ? (pos + step) % order.size() : (pos + order.size() - step) % order.size();
    if (order[k] != from && IsTabStop(*order[k])) return order[k];
  }
  return nullptr;
}

void Form::HandleOptionArrow(Control& option, bool forward) {
  std::vector<Control*> group;
  for (const auto& c : controls_) {
    if (c->Kind() == ControlKind::kOptionButton && c->Container() == option.Container() &&
        (c->CanFocus() || c.get() == &option)) {
      group.push_back(c.get());
    }
  }
  std::stable_sort(group.begin(), group.end(), [](const Control* a, const Control* b) {
    return a->TabIndex() < b->TabIndex();
  });
  auto it = std::find(group.begin(), group.end(), &option);
  if (group.size() < 2 || it == group.end()) return;
  size_t pos = static_cast<size_t>(it - group.begin());
  size_t next = forward ? (pos + 1) % group.size() : (pos + group.size() - 1) % group.size();
  SetFocusTo(group[next]);
  group[next]->SetValue(-1);
}

}  // namespace orderkit::forms
