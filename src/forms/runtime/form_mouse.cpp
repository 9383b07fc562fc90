// A form's mouse: which control lies under a cell, and what a click there
// does.
#include <algorithm>

#include "forms/runtime/form.h"
#include "forms/runtime/form_events.h"
#include "forms/runtime/layout.h"
#include "forms/runtime/painter.h"
#include "forms/runtime/runtime.h"

namespace orderkit::forms {

Control* Form::HitTest(int row, int col) const {
  // Later controls are drawn over earlier ones, non-containers over
  // containers, so search from the top of that order.
  Control* hit = nullptr;
  int hit_rank = -1;
  for (size_t i = 0; i < controls_.size(); ++i) {
    const Control& c = *controls_[i];
    if (c.Kind() == ControlKind::kTimer || !Shown(c)) continue;
    Rect r = ScreenRect(c).Intersect(ClipRect(c));
    if (!r.Contains(row, col)) continue;
    int depth = 0;
    for (const Control* p = c.Container(); p; p = p->Container()) ++depth;
    int rank = depth * 2 + (c.IsContainer() ? 0 : 1);
    if (rank >= hit_rank) {
      hit = controls_[i].get();
      hit_rank = rank;
    }
  }
  return hit;
}

void Form::HandleClick(int row, int col) {
  if (!visible_) return;
  if (dropped_) {
    Rect r = DropDownRect(*this);
    if (r.Contains(row, col)) {
      int first = std::clamp(dropped_highlight_ - r.rows + 1, 0,
                             std::max(dropped_->ListCount() - r.rows, 0));
      dropped_highlight_ = first + (row - r.row);
      CloseDropDown(true);
      return;
    }
    Control* list = dropped_;
    CloseDropDown(false);
    if (ScreenRect(*list).Contains(row, col)) return;
  }
  Control* c = HitTest(row, col);
  if (!c || !c->Enabled()) return;
  switch (c->Kind()) {
    case ControlKind::kCommandButton:
    case ControlKind::kCheckBox:
      PressButton(*c);
      break;
    case ControlKind::kOptionButton:
      c->SetFocus();
      c->SetValue(-1);
      break;
    case ControlKind::kTextBox: {
      c->SetFocus();
      Rect r = ScreenRect(*c);
      int inner = c->GetBorderStyle() != BorderStyle::kNone && c->Width() > 2 ? 1 : 0;
      c->set_caret(c->scroll() + col - r.col - inner);
      break;
    }
    case ControlKind::kComboBox:
      c->SetFocus();
      if (c->HasFocus()) {
        dropped_ = c;
        dropped_highlight_ = std::max(c->ListIndex(), 0);
        if (runtime_) runtime_->MarkDirty();
      }
      break;
    default:
      c->Click();
      break;
  }
}

}  // namespace orderkit::forms
