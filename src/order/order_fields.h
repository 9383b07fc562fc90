#pragma once
// The order form's fields as data: their limits, what each may be typed
// into it, where Enter leads and which empty entry is reported first. Kept
// apart from the form so the rules can be checked without a screen.
#include <array>
#include <cstdint>
#include <string>

#include "base/state.h"

namespace orderkit::order {

// Number of order text boxes, Text1(0) to Text1(15).
constexpr int kFieldCount = 16;

// Field indexes with a rule of their own.
constexpr int kStateField = 7;
constexpr int kHomePhoneField = 10;
constexpr int kBusinessPhoneField = 11;
constexpr int kExtensionField = 12;
constexpr int kCardNumberField = 13;
constexpr int kExpiryMonthField = 14;
constexpr int kExpiryYearField = 15;

// The count, then (maximum length, required) per field in field order.
// clang-format off
constexpr std::array<int16_t, 1 + 2 * kFieldCount> OrderFieldTable = {
    kFieldCount,
    15, 1,  // first name
    1,  0,  // middle initial
    20, 1,  // last name
    20, 0,  // company
    30, 1,  // address line 1
    30, 0,  // address line 2
    30, 1,  // city
    2,  1,  // state
    10, 1,  // zip code
    30, 0,  // country
    14, 1,  // home telephone
    14, 0,  // business telephone
    5,  0,  // business extension
    30, 1,  // card number
    2,  1,  // expiration month
    4,  1,  // expiration year
};
// clang-format on

// Fills FieldMaxLength and FieldRequired from OrderFieldTable; the entries
// past the table are left alone.
void ReadOrderFieldTable(ProgramState& state);

// Key codes the filters care about.
constexpr int kKeyBackspace = 8;
constexpr int kKeyTab = 9;
constexpr int kKeyEnter = 13;
constexpr int kKeyEsc = 27;
constexpr int kKeyDelete = 127;

enum class KeyVerdict {
  kPass,       // the key goes into the field unchanged
  kReplace,    // the key goes in as `key`
  kRefuse,     // beep, the key is dropped
  kNextField,  // the key is dropped and the focus moves on (Enter)
};

struct KeyDecision {
  KeyVerdict verdict = KeyVerdict::kPass;
  int key = 0;  // the key to insert for kPass and kReplace
};

// What a key press of code `key` does in field `field` holding `text`,
// whose limit is `max_length`. The limit counts the whole text, selected
// or not, so a full field refuses a letter even when all of it is selected.
KeyDecision FilterOrderKey(int field, const std::string& text, int key, int max_length);

// A control of the form that the focus can be sent to.
enum class FocusTarget { kField, kCardType, kOrderButton };

struct FocusStep {
  FocusTarget target = FocusTarget::kField;
  int field = 0;  // for kField: the index of Text1
  bool operator==(const FocusStep&) const = default;
};

// Where Enter in field `field` moves the focus.
FocusStep EnterTarget(int field);

// The text without spaces at either end.
std::string TrimSpaces(const std::string& text);

// The first required entry that is missing, in the order the user is asked
// for them: fields 0 to 12, then the card type, then fields 13 to 15. A
// field of spaces only counts as empty. Returns false when nothing is
// missing.
bool FindMissingEntry(const std::array<std::string, kFieldCount>& fields,
                      const std::string& card_type, const ProgramState& state, FocusStep& missing);

}  // namespace orderkit::order
