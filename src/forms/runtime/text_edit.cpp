#include "forms/runtime/text_edit.h"

#include <string>
#include <utility>

#include "forms/runtime/keys.h"

namespace orderkit::forms {

bool EditTextBoxKey(Control& box, int32_t key) {
  std::string text = box.Text();
  int start = box.SelStart(), length = box.SelLength(), caret = box.caret();
  int len = static_cast<int>(text.size());
  switch (key) {
    case kKeyLeft:
      box.set_caret(length > 0 ? start : caret - 1);
      return true;
    case kKeyRight:
      box.set_caret(length > 0 ? start + length : caret + 1);
      return true;
    case kKeyHome:
      box.set_caret(0);
      return true;
    case kKeyEnd:
      box.set_caret(len);
      return true;
    case kKeyBackspace:
      if (length > 0) {
        text.erase(start, length);
        box.EditText(std::move(text), start);
      } else if (caret > 0) {
        text.erase(caret - 1, 1);
        box.EditText(std::move(text), caret - 1);
      }
      return true;
    case kKeyDelete:
      if (length > 0) {
        text.erase(start, length);
        box.EditText(std::move(text), start);
      } else if (caret < len) {
        text.erase(caret, 1);
        box.EditText(std::move(text), caret);
      }
      return true;
    default:
      break;
  }
  if (!IsCharKey(key) || key < 32) return true;
  if (box.MaxLength() > 0 && len - length >= box.MaxLength()) return false;
  int at = length > 0 ? start : caret;
  if (length > 0) text.erase(start, length);
  text.insert(text.begin() + at, static_cast<char>(key));
  box.EditText(std::move(text), at + 1);
  return true;
}

}  // namespace orderkit::forms
