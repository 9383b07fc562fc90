/*
 * Checks the order form's rules without a screen: the field table, the filter that judges one key
 * at a time, the step Enter takes, trimming, and the search for the first missing entry. The
 * filter is fed from a table of cases, with the length limit looked up in OrderFieldTable as each
 * case runs. The missing-entry tests start from a complete order in a fixture, blank parts of it
 * and compare the FocusStep that comes back, a target together with an index.
 */
#include "order/order_fields.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orderkit::order {
namespace {

// Turns verdicts into words so that a failed comparison prints pass or refuse instead of a number.
// The switch has no default, so a compiler can warn when an enumerator is added.
const char* Name(KeyVerdict v) {
  switch (v) {
    case KeyVerdict::kPass:
      return "pass";
    case KeyVerdict::kReplace:
      return "replace";
    case KeyVerdict::kRefuse:
      return "refuse";
    case KeyVerdict::kNextField:
      return "next";
  }
  return "?";
}

TEST(OrderFieldTable, FillsSixteenFieldsAndLeavesTheRestZero) {
  ProgramState state;
  // Clearing the lengths first makes the zeros checked for elements 16 to 30 independent of what
  // ProgramState starts with.
  state.FieldMaxLength.fill(0);
  ReadOrderFieldTable(state);
  const int16_t lengths[kFieldCount] = {15, 1, 20, 20, 30, 30, 30, 2, 10, 30, 14, 14, 5, 30, 2, 4};
  const int16_t required[kFieldCount] = {1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1};
  for (int i = 0; i < kFieldCount; ++i) {
    EXPECT_EQ(state.FieldMaxLength[i], lengths[i]) << "field " << i;
    EXPECT_EQ(state.FieldRequired[i], required[i]) << "field " << i;
  }
  for (int i = kFieldCount; i <= 30; ++i) {
    EXPECT_EQ(state.FieldMaxLength[i], 0) << "element " << i;
    EXPECT_EQ(state.FieldRequired[i], 0) << "element " << i;
  }
}

struct KeyCase {
  int field;
  const char* text;
  int key;
  KeyVerdict verdict;
  int result_key;  // checked for kPass and kReplace
};

// The key is printed as its code, so 'a' shows as 97.
std::ostream& operator<<(std::ostream& os, const KeyCase& c) {
  return os << "field " << c.field << " holding \"" << c.text << "\" key " << c.key;
}

TEST(FilterOrderKey, DecidesEachKeyByFieldAndContent) {
  using enum KeyVerdict;
  const KeyCase cases[] = {
      // Free text fields take everything below their limit, byte values included.
      {0, "", 'a', kPass, 'a'},
      {0, "Ann", ' ', kPass, ' '},
      {0, "", '7', kPass, '7'},
      {3, "", 0x84, kPass, 0x84},
      {9, "", '#', kPass, '#'},
      // State: lower case turned to upper, digits and space refused, the rest passes.
      {7, "", 'n', kReplace, 'N'},
      {7, "N", 'y', kReplace, 'Y'},
      {7, "", 'a', kReplace, 'A'},
      {7, "", 'z', kReplace, 'Z'},
      {7, "", 'Q', kPass, 'Q'},
      {7, "", '-', kPass, '-'},
      {7, "", '0', kRefuse, 0},
      {7, "", '9', kRefuse, 0},
      {7, "", ' ', kRefuse, 0},
      {7, "N", kKeyBackspace, kPass, kKeyBackspace},
      // Telephones.
      {10, "", '5', kPass, '5'},
      {10, "", '(', kPass, '('},
      {10, "(5", ')', kPass, ')'},
      {11, "555", '-', kPass, '-'},
      {11, "", kKeyDelete, kPass, kKeyDelete},
      {10, "", ' ', kRefuse, 0},
      {11, "", 'x', kRefuse, 0},
      {10, "", '+', kRefuse, 0},
      // Extension, month, year: digits only.
      {12, "", '1', kPass, '1'},
      {14, "", '0', kPass, '0'},
      {15, "20", '3', kPass, '3'},
      {15, "20", kKeyBackspace, kPass, kKeyBackspace},
      {12, "", '-', kRefuse, 0},
      {14, "", ' ', kRefuse, 0},
      {15, "", 'a', kRefuse, 0},
      {14, "", '/', kRefuse, 0},
      // Card number: digits, space and dash.
      {13, "", '4', kPass, '4'},
      {13, "4111", ' ', kPass, ' '},
      {13, "4111", '-', kPass, '-'},
      {13, "4111", kKeyDelete, kPass, kKeyDelete},
      {13, "", '.', kRefuse, 0},
      {13, "", 'A', kRefuse, 0},
      // A full field takes only Backspace and Delete, whatever its rule.
      {1, "J", 'K', kRefuse, 0},
      {1, "J", kKeyBackspace, kPass, kKeyBackspace},
      {1, "J", kKeyDelete, kPass, kKeyDelete},
      {7, "NY", 'a', kRefuse, 0},
      {14, "12", '1', kRefuse, 0},
      {12, "12345", '6', kRefuse, 0},
      {0, "Maximilianusxyz", 'a', kRefuse, 0},
      {0, "Maximilianusxy", 'a', kPass, 'a'},
      // Caret keys are not characters and pass everywhere.
      {14, "12", 0x103, kPass, 0x103},
      {13, "", 0x106, kPass, 0x106},
      // So are Tab and Esc, which belong to the form, even in a full field.
      {14, "12", kKeyTab, kPass, kKeyTab},
      {7, "", kKeyTab, kPass, kKeyTab},
      {15, "", kKeyEsc, kPass, kKeyEsc},
      {1, "J", kKeyEsc, kPass, kKeyEsc},
      // Enter always moves on, even from a full field.
      {0, "", kKeyEnter, kNextField, 0},
      {1, "J", kKeyEnter, kNextField, 0},
      {15, "2030", kKeyEnter, kNextField, 0},
  };
  for (const KeyCase& c : cases) {
    // The table keeps a field's limit at element 1 + 2 * field: field 7 reads element 15 and gets
    // 2, which is why "NY" counts as full there.
    const int max_length = OrderFieldTable[1 + 2 * c.field];
    const KeyDecision d = FilterOrderKey(c.field, c.text, c.key, max_length);
    EXPECT_STREQ(Name(d.verdict), Name(c.verdict)) << c;
    // A refused key and a move to the next field have no key to compare, so the 0 in their rows is
    // not checked.
    if (c.verdict == kPass || c.verdict == kReplace) {
      EXPECT_EQ(d.key, c.result_key) << c;
    }
  }
}

TEST(FilterOrderKey, OverlongContentStillCountsAsFull) {
  // Text loaded from an edited order file may exceed the limit.
  EXPECT_EQ(FilterOrderKey(7, "NYC", 'a', 2).verdict, KeyVerdict::kRefuse);
  // Three characters against a limit of 2: the fullness test has to be at or above the limit,
  // since a test for equality would have let the letter through. Backspace must still work, or the
  // text could not be shortened.
  EXPECT_EQ(FilterOrderKey(7, "NYC", kKeyBackspace, 2).verdict, KeyVerdict::kPass);
}

TEST(EnterTarget, WalksFieldsThenListThenOrderButton) {
  for (int i = 0; i < kFieldCount; ++i) {
    // The plain rule is the next field. Two fields differ: after the extension comes the card-type
    // list instead of field 13, and after the expiry year the Order button, there being no field
    // 16.
    FocusStep want{FocusTarget::kField, i + 1};
    if (i == kExtensionField) want = {FocusTarget::kCardType, 0};
    if (i == kExpiryYearField) want = {FocusTarget::kOrderButton, 0};
    EXPECT_EQ(EnterTarget(i), want) << "Enter in field " << i;
  }
}

TEST(TrimSpaces, RemovesOnlySpacesAtTheEnds) {
  EXPECT_EQ(TrimSpaces("  a b  "), "a b");
  EXPECT_EQ(TrimSpaces("   "), "");
  EXPECT_EQ(TrimSpaces(""), "");
  EXPECT_EQ(TrimSpaces("\tx"), "\tx");
}

// Starts from an order whose required fields are filled and whose optional ones are blank, so a
// test has to spoil just what it is about.
class MissingEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    ReadOrderFieldTable(state_);
    fields_ = {"Ann", "",         "Lee", "", "1 Main St",        "",   "Springfield", "IL", "62701",
               "",    "555-1234", "",    "", "4111 1111 1111 1", "12", "2030"};
  }
  // Index -1 stands for nothing missing. No test expects it, so a search that wrongly finds
  // nothing fails the comparison.
  FocusStep Missing() {
    FocusStep step{FocusTarget::kOrderButton, -1};
    if (!FindMissingEntry(fields_, card_type_, state_, step))
      return {FocusTarget::kOrderButton, -1};
    return step;
  }
  ProgramState state_;
  std::array<std::string, kFieldCount> fields_;
  std::string card_type_ = "Visa";
};

TEST_F(MissingEntry, CompleteOrderWithOptionalFieldsEmptyPasses) {
  FocusStep step;
  EXPECT_FALSE(FindMissingEntry(fields_, card_type_, state_, step));
}

TEST_F(MissingEntry, EachRequiredFieldIsReportedWhenBlank) {
  for (int i = 0; i < kFieldCount; ++i) {
    if (!state_.FieldRequired[i]) continue;
    const std::string kept = fields_[i];
    for (const char* blank : {"", "   "}) {
      fields_[i] = blank;
      EXPECT_EQ(Missing(), (FocusStep{FocusTarget::kField, i}))
          << "field " << i << " = \"" << blank << "\"";
    }
    // Put back before the next round, so one field at a time is blank; an earlier gap would
    // otherwise hide the later ones.
    fields_[i] = kept;
  }
}

TEST_F(MissingEntry, FirstGapInFormOrderWins) {
  fields_[8] = "";
  fields_[2] = " ";
  EXPECT_EQ(Missing(), (FocusStep{FocusTarget::kField, 2}));
}

TEST_F(MissingEntry, CardTypeIsAskedBeforeCardNumber) {
  card_type_ = "";
  // Number and year are blanked too, to show that the list wins over gaps further down the form.
  fields_[kCardNumberField] = "";
  fields_[kExpiryYearField] = "";
  EXPECT_EQ(Missing(), (FocusStep{FocusTarget::kCardType, 0}));
}

TEST_F(MissingEntry, FieldsBeforeTheCardTypeComeFirst) {
  card_type_ = "";
  fields_[kHomePhoneField] = "";
  EXPECT_EQ(Missing(), (FocusStep{FocusTarget::kField, kHomePhoneField}));
}

}  // namespace
}  // namespace orderkit::order
