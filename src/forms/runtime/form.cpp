#include "forms/runtime/form.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "forms/runtime/layout.h"
#include "forms/runtime/runtime.h"

namespace orderkit::forms {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

template <typename Fn, typename... Args>
void Fire(const Fn& fn, Args&&... args) {
  if (!fn) return;
  Fn copy = fn;
  copy(std::forward<Args>(args)...);
}

// Only the selected member of an option group is a tab stop, so Tab walks
// into and out of the group rather than through it.
bool IsTabStop(const Control& c) {
  if (!c.CanFocus() || !c.TabStop() || c.TabIndex() < 0) return false;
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

Form::Form(std::string_view name) : name_(name) {}

Form::~Form() {
  if (runtime_) runtime_->Detach(*this);
}

Control& Form::Add(ControlKind kind, std::string_view name, int16_t index, int row, int col,
                   int rows, int cols, std::string_view caption, int tab_index,
                   Control* container) {
  auto control = std::make_unique<Control>(*this, kind, name, index);
  Control& c = *control;
  controls_.push_back(std::move(control));
  ScreenSettings s;
  if (Runtime* rt = Runtime::Installed()) s = rt->screen_settings();
  c.Move(col, row, cols, rows);
  c.SetCaption(caption);
  c.SetTabIndex(tab_index);
  c.SetContainer(container);
  switch (kind) {
    case ControlKind::kTextBox:
      c.SetForeColor(s.textbox_fore).SetBackColor(s.textbox_back);
      break;
    case ControlKind::kCommandButton:
      c.SetForeColor(s.fore).SetBackColor(s.button);
      break;
    default:
      c.SetForeColor(fore_).SetBackColor(back_);
      break;
  }
  if (kind == ControlKind::kPictureBox || kind == ControlKind::kTextBox) {
    c.SetBorderStyle(BorderStyle::kSingle);
  }
  return c;
}

Control* Form::Find(std::string_view name, int16_t index) const {
  for (const auto& c : controls_) {
    if (c->Index() == index && SameName(c->Name(), name)) return c.get();
  }
  return nullptr;
}

Control& Form::Ctl(std::string_view name, int16_t index) {
  if (Control* c = Find(name, index)) return *c;
  std::fprintf(stderr, "forms: form %s has no control %.*s(%d)\n", name_.c_str(),
               static_cast<int>(name.size()), name.data(), index);
  // One spare for every miss, so that earlier references to it stay valid.
  if (!spare_) spare_ = std::make_unique<Control>(*this, ControlKind::kLabel, "spare", kNoIndex);
  spare_->SetVisible(false);
  return *spare_;
}

std::vector<Control*> Form::Array(std::string_view name) const {
  std::vector<Control*> out;
  for (const auto& c : controls_) {
    if (c->Index() >= 0 && SameName(c->Name(), name)) out.push_back(c.get());
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Control* a, const Control* b) { return a->Index() < b->Index(); });
  return out;
}

Form& Form::SetCaption(std::string_view caption) {
  caption_ = caption;
  if (runtime_) runtime_->MarkDirty();
  return *this;
}

Form& Form::SetTag(std::string_view tag) {
  tag_ = tag;
  return *this;
}

Form& Form::Move(int left, int top) { return Move(left, top, width_, height_); }

Form& Form::Move(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  if (runtime_) runtime_->MarkDirty();
  return *this;
}

int Form::ScaleWidth() const { return ClientRect(*this).cols; }
int Form::ScaleHeight() const { return ClientRect(*this).rows; }

Form& Form::SetForeColor(int color) {
  if (IsColor(color)) fore_ = color;
  if (runtime_) runtime_->MarkDirty();
  return *this;
}

Form& Form::SetBackColor(int color) {
  if (IsColor(color)) back_ = color;
  if (runtime_) runtime_->MarkDirty();
  return *this;
}

Form& Form::SetBorderStyle(BorderStyle border) {
  border_ = border;
  if (runtime_) runtime_->MarkDirty();
  return *this;
}

void Form::Design() {
  if (design) {
    design(*this);
  } else {
    no_design_ = true;
  }
}

void Form::Load() {
  if (loaded_) return;
  Runtime& rt = Rt();
  runtime_ = &rt;
  const ScreenSettings& s = rt.screen_settings();
  // Rebuild from the design; a form without one keeps what its owner built.
  std::vector<std::unique_ptr<Control>> old = std::move(controls_);
  controls_.clear();
  int fore = fore_, back = back_;
  fore_ = s.fore;
  back_ = s.back;
  no_design_ = false;
  designing_ = true;
  Design();
  designing_ = false;
  if (no_design_) {
    controls_ = std::move(old);
    fore_ = fore;
    back_ = back;
  } else {
    retired_ = std::move(old);
    tag_.clear();
    focus_ = nullptr;
  }
  dropped_ = nullptr;
  loaded_ = true;
  rt.Attach(*this);
  for (auto& c : controls_) c->set_next_due_ms(0);
  Fire(on_load, *this);
}

void Form::Show() {
  Load();
  if (!loaded_) return;
  bool was_visible = visible_;
  visible_ = true;
  runtime_->BringToFront(*this);
  runtime_->MarkDirty();
  if (!was_visible) {
    if (!focus_ || !focus_->CanFocus()) {
      focus_ = nullptr;
      FocusInitial();
    } else {
      Control* c = focus_;
      Fire(c->on_got_focus, *c);
    }
  }
  // A form appears at once, even when the code that showed it runs on
  // without letting events run.
  if (runtime_ && visible_) runtime_->Refresh();
}

void Form::ShowModal() {
  Show();
  if (!loaded_ || !visible_) return;
  ++modal_depth_;
  runtime_->RunModal(*this);
  --modal_depth_;
}

void Form::Hide() {
  visible_ = false;
  dropped_ = nullptr;
  if (runtime_) runtime_->MarkDirty();
}

void Form::Unload() {
  if (!loaded_) return;
  Hide();
  loaded_ = false;
  Fire(on_unload, *this);
  if (runtime_) runtime_->Detach(*this);
  runtime_ = nullptr;
}

void Form::Detach() {
  visible_ = false;
  loaded_ = false;
  dropped_ = nullptr;
  runtime_ = nullptr;
}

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

Control* Form::DefaultButton() const {
  for (const auto& c : controls_) {
    if (c->Default() && c->Kind() == ControlKind::kCommandButton) return c.get();
  }
  return nullptr;
}

Control* Form::CancelButton() const {
  for (const auto& c : controls_) {
    if (c->Cancel() && c->Kind() == ControlKind::kCommandButton) return c.get();
  }
  return nullptr;
}

// A button press through the keyboard: it takes the focus, then clicks.
static void PressButton(Control& button) {
  if (!button.Enabled() || !Shown(button)) return;
  button.SetFocus();
  button.Click();
}

bool Form::PressAccessKey(char key) {
  key = static_cast<char>(std::tolower(static_cast<unsigned char>(key)));
  for (size_t i = 0; i < controls_.size(); ++i) {
    Control& c = *controls_[i];
    if (c.AccessKey() != key || !Shown(c) || !c.Enabled()) continue;
    switch (c.Kind()) {
      case ControlKind::kCommandButton:
      case ControlKind::kCheckBox:
        PressButton(c);
        return true;
      case ControlKind::kOptionButton:
        c.SetFocus();
        c.SetValue(-1);
        return true;
      case ControlKind::kLabel:
      case ControlKind::kFrame: {
        // The access key of a label or frame moves to the control after it.
        Control* next = nullptr;
        if (c.TabIndex() >= 0) {
          next = NextInTabOrder(&c);
        } else {
          for (size_t k = i + 1; k < controls_.size() && !next; ++k) {
            if (controls_[k]->CanFocus()) next = controls_[k].get();
          }
        }
        if (next) SetFocusTo(next);
        return true;
      }
      default:
        break;
    }
  }
  return false;
}

void Form::HandleKey(int32_t key) {
  if (!visible_) return;
  if (dropped_) {
    Control& list = *dropped_;
    int n = list.ListCount();
    switch (key) {
      case kKeyUp:
        dropped_highlight_ = std::max(dropped_highlight_ - 1, 0);
        break;
      case kKeyDown:
        dropped_highlight_ = std::min(dropped_highlight_ + 1, std::max(n - 1, 0));
        break;
      case kKeyHome:
        dropped_highlight_ = 0;
        break;
      case kKeyEnd:
        dropped_highlight_ = std::max(n - 1, 0);
        break;
      case kKeyEnter:
      case kKeyAltDown:
      case kKeyAltUp:
      case kKeyF4:
        CloseDropDown(true);
        break;
      case kKeyEsc:
        CloseDropDown(false);
        break;
      case kKeyTab:
      case kKeyBackTab:
        CloseDropDown(true);
        HandleKey(key);
        break;
      default:
        if (IsCharKey(key) && key > 32) {
          int start = dropped_highlight_;
          for (int step = 1; step <= n; ++step) {
            int k = (start + step) % n;
            const std::string& item = list.List(k);
            if (!item.empty() && std::tolower(static_cast<unsigned char>(item[0])) ==
                                     std::tolower(static_cast<unsigned char>(key))) {
              dropped_highlight_ = k;
              break;
            }
          }
        }
        break;
    }
    if (runtime_) runtime_->MarkDirty();
    return;
  }

  if (key == kKeyTab || key == kKeyBackTab) {
    if (Control* next = NextInTabOrder(focus_, key == kKeyTab)) SetFocusTo(next);
    return;
  }
  if (IsAltKey(key)) {
    PressAccessKey(static_cast<char>(key & 0xff));
    return;
  }
  Control* target = focus_;
  if (key == kKeyEnter) {
    if (target && target->Kind() == ControlKind::kCommandButton) {
      PressButton(*target);
      return;
    }
    if (Control* def = DefaultButton(); def && def->Enabled() && Shown(*def)) {
      PressButton(*def);
      return;
    }
  }
  if (key == kKeyEsc) {
    if (Control* cancel = CancelButton(); cancel && cancel->Enabled() && Shown(*cancel)) {
      PressButton(*cancel);
      return;
    }
  }
  if (!target) return;
  if (IsCharKey(key)) {
    int16_t code = static_cast<int16_t>(key);
    if (target->on_key_press) {
      auto fn = target->on_key_press;
      fn(*target, code);
    }
    if (code <= 0 || code > 255) return;
    if (!loaded_ || !visible_) return;
    key = code;
  }
  switch (target->Kind()) {
    case ControlKind::kTextBox:
      HandleTextKey(*target, key);
      break;
    case ControlKind::kComboBox:
      HandleListKey(*target, key);
      break;
    case ControlKind::kOptionButton:
      if (key == kKeyUp || key == kKeyLeft) HandleOptionArrow(*target, false);
      if (key == kKeyDown || key == kKeyRight) HandleOptionArrow(*target, true);
      if (key == kKeySpace) target->SetValue(-1);
      break;
    case ControlKind::kCheckBox:
    case ControlKind::kCommandButton:
      if (key == kKeySpace) {
        PressButton(*target);
      } else if (key == kKeyUp || key == kKeyLeft || key == kKeyDown || key == kKeyRight) {
        bool forward = key == kKeyDown || key == kKeyRight;
        if (Control* next = NextInTabOrder(target, forward)) SetFocusTo(next);
      }
      break;
    default:
      break;
  }
}

void Form::HandleTextKey(Control& box, int32_t key) {
  std::string text = box.Text();
  int start = box.SelStart(), length = box.SelLength(), caret = box.caret();
  int len = static_cast<int>(text.size());
  switch (key) {
    case kKeyLeft:
      box.set_caret(length > 0 ? start : caret - 1);
      return;
    case kKeyRight:
      box.set_caret(length > 0 ? start + length : caret + 1);
      return;
    case kKeyHome:
      box.set_caret(0);
      return;
    case kKeyEnd:
      box.set_caret(len);
      return;
    case kKeyBackspace:
      if (length > 0) {
        text.erase(start, length);
        box.EditText(std::move(text), start);
      } else if (caret > 0) {
        text.erase(caret - 1, 1);
        box.EditText(std::move(text), caret - 1);
      }
      return;
    case kKeyDelete:
      if (length > 0) {
        text.erase(start, length);
        box.EditText(std::move(text), start);
      } else if (caret < len) {
        text.erase(caret, 1);
        box.EditText(std::move(text), caret);
      }
      return;
    default:
      break;
  }
  if (!IsCharKey(key) || key < 32) return;
  if (box.MaxLength() > 0 && len - length >= box.MaxLength()) {
    if (runtime_) runtime_->Beep();
    return;
  }
  int at = length > 0 ? start : caret;
  if (length > 0) text.erase(start, length);
  text.insert(text.begin() + at, static_cast<char>(key));
  box.EditText(std::move(text), at + 1);
}

void Form::HandleListKey(Control& list, int32_t key) {
  int n = list.ListCount();
  switch (key) {
    case kKeyAltDown:
    case kKeyAltUp:
    case kKeyF4:
      dropped_ = &list;
      dropped_highlight_ = std::max(list.ListIndex(), 0);
      if (runtime_) runtime_->MarkDirty();
      return;
    case kKeyUp:
    case kKeyLeft:
      if (n > 0) list.SetListIndex(std::max(list.ListIndex() - 1, 0));
      return;
    case kKeyDown:
    case kKeyRight:
      if (n > 0) list.SetListIndex(std::min(list.ListIndex() + 1, n - 1));
      return;
    case kKeyHome:
      if (n > 0) list.SetListIndex(0);
      return;
    case kKeyEnd:
      if (n > 0) list.SetListIndex(n - 1);
      return;
    default:
      break;
  }
  if (!IsCharKey(key) || key <= 32 || n == 0) return;
  // A letter jumps to the next entry that begins with it.
  int start = list.ListIndex();
  for (int step = 1; step <= n; ++step) {
    int k = ((start < 0 ? -1 : start) + step) % n;
    const std::string& item = list.List(k);
    if (!item.empty() && std::tolower(static_cast<unsigned char>(item[0])) ==
                             std::tolower(static_cast<unsigned char>(key))) {
      list.SetListIndex(k);
      return;
    }
  }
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

void Form::CloseDropDown(bool choose) {
  Control* list = dropped_;
  dropped_ = nullptr;
  if (runtime_) runtime_->MarkDirty();
  if (choose && list && list->ListCount() > 0) list->SetListIndex(dropped_highlight_);
}

Rect DropDownRect(const Form& form);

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
