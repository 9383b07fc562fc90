#include "forms/runtime/control.h"

#include <algorithm>
#include <cctype>

#include "forms/runtime/form.h"
#include "forms/runtime/runtime.h"

namespace orderkit::forms {
namespace {

const std::string kEmpty;

// Handlers may unload the form that owns them; the copy keeps the callable
// alive until it returns. While the form's design runs, values are set, not
// changed by anyone, so no event fires.
template <typename Fn>
void Fire(const Fn& fn, Control& sender) {
  if (!fn || sender.GetForm().designing()) return;
  Fn copy = fn;
  copy(sender);
}

}  // namespace

Control::Control(Form& form, ControlKind kind, std::string_view name, int16_t index)
    : form_(form), kind_(kind), name_(name), index_(index) {
  if (kind == ControlKind::kTimer) visible_ = false;
}

void Control::Changed() {
  if (Runtime* rt = form_.runtime()) rt->MarkDirty();
}

Control& Control::SetContainer(Control* container) {
  // Only a frame or picture box of the same form, and never one inside
  // this control: the chain of containers must end at the form.
  bool ok = container && container->IsContainer() && &container->form_ == &form_;
  for (const Control* c = container; ok && c; c = c->container_) ok = c != this;
  container_ = ok ? container : nullptr;
  Changed();
  return *this;
}

Control& Control::SetCaption(std::string_view caption) {
  caption_ = caption;
  Changed();
  return *this;
}

const std::string& Control::Text() const {
  if (kind_ == ControlKind::kComboBox) return list_index_ >= 0 ? items_[list_index_] : kEmpty;
  return text_;
}

Control& Control::SetText(std::string_view text) {
  if (kind_ == ControlKind::kComboBox) {
    auto it = std::find(items_.begin(), items_.end(), text);
    return SetListIndex(it == items_.end() ? -1 : static_cast<int>(it - items_.begin()));
  }
  bool differs = text_ != text;
  text_ = text;
  sel_start_ = sel_length_ = caret_ = scroll_ = 0;
  Changed();
  if (differs) Fire(on_change, *this);
  return *this;
}

Control& Control::SetTag(std::string_view tag) {
  tag_ = tag;
  return *this;
}

Control& Control::Move(int left, int top) { return Move(left, top, width_, height_); }

Control& Control::Move(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  Changed();
  return *this;
}

Control& Control::SetForeColor(int color) {
  if (IsColor(color)) fore_ = color;
  Changed();
  return *this;
}

Control& Control::SetBackColor(int color) {
  if (IsColor(color)) back_ = color;
  Changed();
  return *this;
}

Control& Control::SetVisible(bool visible) {
  if (kind_ == ControlKind::kTimer) return *this;
  visible_ = visible;
  Changed();
  if (!visible) form_.ControlLostReach(*this);
  return *this;
}

Control& Control::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (kind_ == ControlKind::kTimer) next_due_ms_ = 0;
  Changed();
  if (!enabled) form_.ControlLostReach(*this);
  return *this;
}

Control& Control::SetAlignment(Alignment alignment) {
  alignment_ = alignment;
  Changed();
  return *this;
}

Control& Control::SetBorderStyle(BorderStyle border) {
  border_ = border;
  Changed();
  return *this;
}

Control& Control::SetTabIndex(int tab_index) {
  tab_index_ = tab_index;
  return *this;
}

bool Control::CanFocus() const {
  switch (kind_) {
    case ControlKind::kTextBox:
    case ControlKind::kCommandButton:
    case ControlKind::kOptionButton:
    case ControlKind::kCheckBox:
    case ControlKind::kComboBox:
      break;
    default:
      return false;
  }
  for (const Control* c = this; c; c = c->container_) {
    if (!c->visible_ || !c->enabled_) return false;
  }
  return true;
}

void Control::SetFocus() { form_.SetFocusTo(this); }

bool Control::HasFocus() const { return form_.ActiveControl() == this; }

Control& Control::SetValue(int16_t value) {
  if (kind_ == ControlKind::kOptionButton) {
    if (value == 0) {
      value_ = 0;
      Changed();
      return *this;
    }
    if (value_ != 0) return *this;
    for (const auto& other : form_.Controls()) {
      if (other.get() != this && other->kind_ == ControlKind::kOptionButton &&
          other->container_ == container_) {
        other->value_ = 0;
      }
    }
    value_ = -1;
    Changed();
    Fire(on_click, *this);
    return *this;
  }
  if (kind_ == ControlKind::kCheckBox) {
    value = std::clamp<int16_t>(value, 0, 2);
    if (value == value_) return *this;
    value_ = value;
    Changed();
    Fire(on_click, *this);
    return *this;
  }
  value_ = value;
  Changed();
  return *this;
}

Control& Control::SetDefault(bool is_default) {
  if (is_default) {
    for (const auto& other : form_.Controls()) other->default_ = false;
  }
  default_ = is_default;
  return *this;
}

Control& Control::SetCancel(bool is_cancel) {
  if (is_cancel) {
    for (const auto& other : form_.Controls()) other->cancel_ = false;
  }
  cancel_ = is_cancel;
  return *this;
}

void Control::Click() {
  switch (kind_) {
    case ControlKind::kOptionButton:
      SetValue(-1);
      break;
    case ControlKind::kCheckBox:
      SetValue(value_ == 1 ? 0 : 1);
      break;
    default:
      Fire(on_click, *this);
      break;
  }
}

void Control::ClampSelection() {
  int len = static_cast<int>(text_.size());
  sel_start_ = std::clamp(sel_start_, 0, len);
  sel_length_ = std::clamp(sel_length_, 0, len - sel_start_);
  caret_ = std::clamp(caret_, 0, len);
}

Control& Control::SetSelStart(int start) {
  sel_start_ = start;
  sel_length_ = 0;
  ClampSelection();
  caret_ = sel_start_;
  Changed();
  return *this;
}

Control& Control::SetSelLength(int length) {
  sel_length_ = length;
  ClampSelection();
  caret_ = sel_start_ + sel_length_;
  Changed();
  return *this;
}

Control& Control::SetMaxLength(int max_length) {
  max_length_ = std::max(max_length, 0);
  return *this;
}

void Control::set_caret(int caret) {
  caret_ = caret;
  sel_start_ = caret;
  sel_length_ = 0;
  ClampSelection();
  Changed();
}

void Control::EditText(std::string text, int caret) {
  bool differs = text != text_;
  text_ = std::move(text);
  caret_ = sel_start_ = caret;
  sel_length_ = 0;
  ClampSelection();
  Changed();
  if (differs) Fire(on_change, *this);
}

Control& Control::AddItem(std::string_view item) {
  items_.emplace_back(item);
  Changed();
  return *this;
}

void Control::Clear() {
  items_.clear();
  list_index_ = -1;
  Changed();
}

const std::string& Control::List(int i) const {
  if (i < 0 || i >= ListCount()) return kEmpty;
  return items_[i];
}

Control& Control::SetListIndex(int index) {
  if (index < -1 || index >= ListCount()) index = -1;
  if (index == list_index_) return *this;
  list_index_ = index;
  Changed();
  Fire(on_change, *this);
  Fire(on_click, *this);
  return *this;
}

bool Control::DroppedDown() const { return form_.dropped() == this; }

Control& Control::SetInterval(int interval_ms) {
  interval_ = std::max(interval_ms, 0);
  next_due_ms_ = 0;
  if (Runtime* rt = form_.runtime()) rt->TimerChanged(*this);
  return *this;
}

Control& Control::SetUseMnemonic(bool use) {
  use_mnemonic_ = use;
  Changed();
  return *this;
}

Control& Control::SetWordWrap(bool wrap) {
  word_wrap_ = wrap;
  Changed();
  return *this;
}

char Control::AccessKey() const {
  if (!use_mnemonic_) return 0;
  for (size_t i = 0; i + 1 < caption_.size(); ++i) {
    if (caption_[i] != '&') continue;
    if (caption_[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(caption_[i + 1])));
  }
  return 0;
}

}  // namespace orderkit::forms
