// A form's keyboard: the open drop-down list, Tab, access keys, Enter and
// Esc, and the keys each kind of control takes.
#include <algorithm>
#include <cctype>
#include <string>

#include "forms/runtime/form.h"
#include "forms/runtime/form_events.h"
#include "forms/runtime/keys.h"
#include "forms/runtime/runtime.h"
#include "forms/runtime/text_edit.h"

namespace orderkit::forms {
namespace {

// The entry after `from` (-1: before the first) whose text begins with the
// letter of `key`, ignoring case, going round; -1 when there is none.
int NextEntryWithLetter(const Control& list, int from, int32_t key) {
  int n = list.ListCount();
  for (int step = 1; step <= n; ++step) {
    int k = ((from < 0 ? -1 : from) + step) % n;
    const std::string& item = list.List(k);
    if (!item.empty() && std::tolower(static_cast<unsigned char>(item[0])) ==
                             std::tolower(static_cast<unsigned char>(key))) {
      return k;
    }
  }
  return -1;
}

}  // namespace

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
    HandleDroppedListKey(key);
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
      if (!EditTextBoxKey(*target, key) && runtime_) runtime_->Beep();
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

void Form::HandleDroppedListKey(int32_t key) {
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
    case kKeyEnter: {
      // The entry is chosen, then the list sees the Enter as it does when
      // closed, so a form that moves on with Enter does so here too.
      CloseDropDown(true);
      int16_t code = static_cast<int16_t>(key);
      if (list.on_key_press && loaded_ && visible_) {
        auto fn = list.on_key_press;
        fn(list, code);
      }
      break;
    }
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
        if (int k = NextEntryWithLetter(list, dropped_highlight_, key); k >= 0) {
          dropped_highlight_ = k;
        }
      }
      break;
  }
  if (runtime_) runtime_->MarkDirty();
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
  if (int k = NextEntryWithLetter(list, list.ListIndex(), key); k >= 0) list.SetListIndex(k);
}

void Form::CloseDropDown(bool choose) {
  Control* list = dropped_;
  dropped_ = nullptr;
  if (runtime_) runtime_->MarkDirty();
  if (choose && list && list->ListCount() > 0) list->SetListIndex(dropped_highlight_);
}

}  // namespace orderkit::forms
