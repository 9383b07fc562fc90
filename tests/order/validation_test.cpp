/*
 * Table-driven checks of the card entries on the order form, from the digit rules of a single card
 * type up to the verdict on a whole set of entries. The first tests pass a type name and a number,
 * or just a number to one rule, and look at the yes or no. The later ones pass month, year, type
 * and number together with a given date, so results do not depend on the machine's clock. On a
 * refusal they also look at the problem handed back: its message, the field at fault and whether
 * that field is to be cleared.
 */
#include "order/validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "order/order_fields.h"

namespace orderkit::order {
namespace {

struct CardCase {
  const char* type;
  const char* number;
  bool valid;
};

// Blanks and hyphens are skipped before digits are counted, so "3782-822463-10005" is judged as
// the same 15 digits as the plain form, while "----" leaves no digits and fails.
TEST(CheckCardNumber, JudgesLengthAndLeadingDigits) {
  const CardCase cases[] = {
      {"American Express", "378282246310005", true},
      {"American Express", "3782 822463 10005", true},
      {"American Express", "3782-822463-10005", true},
      {"American Express", "  378282246310005  ", true},
      {"American Express", "348282246310005", false},   // 34 is not taken
      {"American Express", "37828224631000", false},    // 14 digits
      {"American Express", "3782822463100051", false},  // 16 digits
      {"American Express", "", false},
      {"MasterCard", "5105105105105100", true},
      {"MasterCard", "5105 1051 0510 5100", true},
      {"MasterCard", "510510510510510", false},    // 15 digits
      {"MasterCard", "4105105105105100", false},   // starts with 4
      {"MasterCard", "51051051051051000", false},  // 17 digits
      {"Visa", "4222222222222", true},             // 13 digits
      {"Visa", "4111111111111111", true},          // 16 digits
      {"Visa", "4111 1111 1111 1111", true},
      {"Visa", "411111111111111", false},  // 15 digits
      {"Visa", "42222222222222", false},   // 14 digits
      {"Visa", "5105105105105100", false},
      {"Visa", "----", false},
      // A name the list does not hold has no rule, not Visa's: the
      // comparison is exact, and a number fit for Visa fails.
      {"visa", "4222222222222", false},
      {"mastercard", "5105105105105100", false},
      {"american express", "378282246310005", false},
      {"", "4111111111111111", false},
      {"Visa ", "4111111111111111", false},
      {"Discover", "6011111111111117", false},
      {"Discover", "4111111111111111", false},
  };
  for (const CardCase& c : cases) {
    EXPECT_EQ(CheckCardNumber(c.type, c.number), c.valid) << c.type << " \"" << c.number << "\"";
  }
}

// The list the form offers and the rules the check knows are one table:
// every listed type has its own rule, and no two types share one.
TEST(CardTypes, ListInOrderAndEachHasItsOwnRule) {
  std::vector<std::string> names;
  for (const CardType& t : kCardTypes) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"American Express", "MasterCard", "Visa"}));
  // Samples stand in the order of kCardTypes: sample[i] fits type i and no other. A type added to
  // or moved in the table needs its sample at the same index.
  const char* sample[] = {"378282246310005", "5105105105105100", "4222222222222"};
  for (size_t i = 0; i < std::size(kCardTypes); ++i) {
    // Compares addresses, so the lookup has to return the table's own entry, not a copy.
    ASSERT_EQ(FindCardType(kCardTypes[i].name), &kCardTypes[i]);
    for (size_t j = 0; j < std::size(sample); ++j)
      EXPECT_EQ(CheckCardNumber(kCardTypes[i].name, sample[j]), i == j)
          << kCardTypes[i].name << " \"" << sample[j] << "\"";
  }
}

// Calls the rules directly, without a type name. 5555555555554444 has 16 digits, a length Visa
// takes, so only its leading 5 makes the Visa rule refuse it.
TEST(CheckCardNumber, EachRuleStandsAlone) {
  EXPECT_TRUE(CheckAmexNumber("371449635398431"));
  EXPECT_FALSE(CheckMasterCardNumber("371449635398431"));
  EXPECT_FALSE(CheckVisaNumber("371449635398431"));
  EXPECT_TRUE(CheckMasterCardNumber("5555555555554444"));
  EXPECT_FALSE(CheckVisaNumber("5555555555554444"));
  EXPECT_TRUE(CheckVisaNumber("4012888888881881"));
}

// Expected texts are compared in full, so the \r line breaks have to match too.
const std::string kMonthMessage = "Please enter an expiration month\rin the range 1 to 12.";
const std::string kExpiredMessage =
    "Your credit card may have expired!\r\rMake sure you entered the correct\r"
    "expiration date and try again.";

std::string YearMessage(int from, int to) {
  return "Please enter an expiration year\rin the range " + std::to_string(from) + " to " +
         std::to_string(to) + ".";
}

// Rows that pass carry "", 0 and false as fillers; the last three members are read only for a
// refusal.
struct DateCase {
  int today_year, today_month;
  const char* month;
  const char* year;
  bool pass;
  std::string message;  // when it fails
  int field;
  bool cleared;
};

// The year may run from today's to 20 years on: 2026 to 2046, or 2031 to 2051. A card counts as
// expired unless its month is later than the current one: in June 2026, 6/2026 is refused and
// 7/2026 passes. An out-of-range entry is to be cleared, an expired date is not.
TEST(CheckCardEntries, ExpirationMonthAndYearAgainstToday) {
  const std::string year_2026 = YearMessage(2026, 2046);
  const DateCase cases[] = {
      {2026, 12, "1", "2027", true, "", 0, false},
      {2026, 12, "12", "2046", true, "", 0, false},  // the last accepted year
      {2026, 12, " 6 ", " 2030 ", true, "", 0, false},
      {2026, 12, "06", "2031", true, "", 0, false},  // beyond the old fixed limit
      {2026, 12, "0", "2027", false, kMonthMessage, kExpiryMonthField, true},
      {2026, 12, "13", "2027", false, kMonthMessage, kExpiryMonthField, true},
      {2026, 12, "", "2027", false, kMonthMessage, kExpiryMonthField, true},
      {2026, 12, "  ", "", false, kMonthMessage, kExpiryMonthField, true},
      {2026, 12, "5", "2025", false, year_2026, kExpiryYearField, true},
      {2026, 12, "5", "2047", false, year_2026, kExpiryYearField, true},
      {2026, 12, "5", "", false, year_2026, kExpiryYearField, true},
      {2026, 12, "5", "27", false, year_2026, kExpiryYearField, true},
      {2026, 12, "12", "2026", false, kExpiredMessage, kExpiryMonthField, false},
      {2026, 6, "6", "2026", false, kExpiredMessage, kExpiryMonthField, false},
      {2026, 6, "1", "2026", false, kExpiredMessage, kExpiryMonthField, false},
      {2026, 6, "7", "2026", true, "", 0, false},
      // The limit rolls with the calendar.
      {2030, 1, "3", "2030", true, "", 0, false},
      {2031, 1, "3", "2045", true, "", 0, false},
      {2031, 1, "3", "2051", true, "", 0, false},
      {2031, 1, "3", "2052", false, YearMessage(2031, 2051), kExpiryYearField, true},
      {2031, 1, "3", "2030", false, YearMessage(2031, 2051), kExpiryYearField, true},
  };
  for (const DateCase& c : cases) {
    // The day keeps its default, as no row depends on it.
    platform::DateTime today;
    today.year = c.today_year;
    today.month = c.today_month;
    // A fresh problem for each row, so values left by an earlier refusal can't satisfy a later
    // row.
    ValidationProblem problem;
    const bool pass =
        CheckCardEntries({c.month, c.year, "Visa", "4111111111111111"}, today, problem);
    const std::string where = "today " + std::to_string(c.today_month) + "/" +
                              std::to_string(c.today_year) + ", entered \"" + c.month + "\"/\"" +
                              c.year + "\"";
    // Stops at the first wrong verdict, since the problem's details can't be compared usefully
    // after it.
    ASSERT_EQ(pass, c.pass) << where << ": " << problem.message;
    if (pass) continue;
    EXPECT_EQ(problem.message, c.message) << where;
    EXPECT_EQ(problem.field, c.field) << where;
    EXPECT_EQ(problem.clear_field, c.cleared) << where;
  }
}

// All three entries are wrong at first; with the month put right, the year is reported, still
// ahead of the number "123".
TEST(CheckCardEntries, DatesAreCheckedBeforeTheNumber) {
  platform::DateTime today{2026, 12, 23};
  ValidationProblem problem;
  EXPECT_FALSE(CheckCardEntries({"13", "2020", "Visa", "123"}, today, problem));
  EXPECT_EQ(problem.message, kMonthMessage);
  EXPECT_FALSE(CheckCardEntries({"1", "2020", "Visa", "123"}, today, problem));
  EXPECT_EQ(problem.field, kExpiryYearField);
}

TEST(CheckCardEntries, BadNumberNamesTheCardTypeAsShown) {
  platform::DateTime today{2026, 12, 23};
  for (const char* type : {"American Express", "MasterCard", "Visa"}) {
    ValidationProblem problem;
    // 14 digits fit none of the three types (15, 16, and 13 or 16), so one number serves for all.
    EXPECT_FALSE(CheckCardEntries({"1", "2028", type, "4111 1111 1111 11"}, today, problem));
    EXPECT_EQ(problem.message, std::string("Invalid card number for ") + type +
                                   ".\rPlease check your number and try again.");
    EXPECT_EQ(problem.field, kCardNumberField);
    EXPECT_FALSE(problem.clear_field);
  }
}

// A type name the list does not hold (a record edited by hand, a typo in
// code) is refused with the card-number message, not judged by Visa's rule.
TEST(CheckCardEntries, UnknownCardTypeFailsWithTheCardNumberMessage) {
  // The date is good and the number fits Visa, so only the type name can cause the refusal. "Visa
  // " shows that the name is not trimmed, unlike month and year, and that the message repeats it
  // unchanged.
  platform::DateTime today{2026, 12, 23};
  for (const char* type : {"Discover", "visa", "Visa "}) {
    ValidationProblem problem;
    EXPECT_FALSE(CheckCardEntries({"1", "2028", type, "4111111111111111"}, today, problem)) << type;
    EXPECT_EQ(problem.message, std::string("Invalid card number for ") + type +
                                   ".\rPlease check your number and try again.");
    EXPECT_EQ(problem.field, kCardNumberField);
    EXPECT_FALSE(problem.clear_field);
  }
}

}  // namespace
}  // namespace orderkit::order
