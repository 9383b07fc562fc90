#include "order/order_fields.h"

namespace orderkit::order {
namespace {

bool IsDigit(int k) { return k >= '0' && k <= '9'; }
bool IsEditKey(int k) { return k == kKeyBackspace || k == kKeyDelete; }

KeyDecision Pass(int key) { return {KeyVerdict::kPass, key}; }
KeyDecision Refuse(int key) { return {KeyVerdict::kRefuse, key}; }

}  // namespace

void ReadOrderFieldTable(ProgramState& state) {
  const int count = OrderFieldTable[0];
  for (int i = 0; i < count; ++i) {
    state.FieldMaxLength[i] = OrderFieldTable[1 + 2 * i];
    state.FieldRequired[i] = OrderFieldTable[2 + 2 * i];
  }
}

KeyDecision FilterOrderKey(int field, const std::string& text, int key, int max_length) {
  if (key == kKeyEnter) return {KeyVerdict::kNextField, key};
  // Keys without a character (arrows, Home, End) and the form's own keys
  // (Tab, Esc) never add to the text, so no rule applies to them: a full
  // or digits-only field must still let the user move on or cancel.
  if (key < 0 || key > 255 || key == kKeyTab || key == kKeyEsc) return Pass(key);
  if (static_cast<int>(text.size()) >= max_length) {
    return IsEditKey(key) ? Pass(key) : Refuse(key);
  }
  switch (field) {
    case kStateField:
      if (key >= 'a' && key <= 'z') return {KeyVerdict::kReplace, key - 'a' + 'A'};
      if (IsDigit(key) || key == ' ') return Refuse(key);
      return Pass(key);
    case kHomePhoneField:
    case kBusinessPhoneField:
      if (IsEditKey(key) || IsDigit(key) || key == '-' || key == '(' || key == ')')
        return Pass(key);
      return Refuse(key);
    case kExtensionField:
    case kExpiryMonthField:
    case kExpiryYearField:
      if (IsEditKey(key) || IsDigit(key)) return Pass(key);
      return Refuse(key);
    case kCardNumberField:
      if (IsEditKey(key) || IsDigit(key) || key == ' ' || key == '-') return Pass(key);
      return Refuse(key);
    default:
      return Pass(key);
  }
}

FocusStep EnterTarget(int field) {
  if (field == kExtensionField) return {FocusTarget::kCardType, 0};
  if (field == kExpiryYearField) return {FocusTarget::kOrderButton, 0};
  return {FocusTarget::kField, field + 1};
}

std::string TrimSpaces(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool FindMissingEntry(const std::array<std::string, kFieldCount>& fields,
                      const std::string& card_type, const ProgramState& state, FocusStep& missing) {
  auto gap = [&](int i) { return state.FieldRequired[i] != 0 && TrimSpaces(fields[i]).empty(); };
  for (int i = 0; i < kCardNumberField; ++i) {
    if (gap(i)) {
      missing = {FocusTarget::kField, i};
      return true;
    }
  }
  if (card_type.empty()) {
    missing = {FocusTarget::kCardType, 0};
    return true;
  }
  for (int i = kCardNumberField; i < kFieldCount; ++i) {
    if (gap(i)) {
      missing = {FocusTarget::kField, i};
      return true;
    }
  }
  return false;
}

}  // namespace orderkit::order
