#pragma once
// The checks of the credit-card part of an order: expiration month and year
// against today, and the card number against its type. A number is judged
// by its length and leading digits only.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace orderkit::order {

// How many years ahead of the current one an expiration year may lie.
// Cards are issued with expiry dates several years out, so a fixed last
// year would sooner or later refuse every genuine card.
constexpr int kExpiryYearsAhead = 20;

// A card type of the form's list and what its numbers look like: one of
// `lengths` digits, beginning with one of `prefixes`.
struct CardType {
  const char* name;
  std::initializer_list<size_t> lengths;
  std::initializer_list<const char*> prefixes;
};

// The card types, in list order. The form's list is filled from this table
// and the check looks a type up here, so a type cannot be listed without a
// rule of its own.
inline constexpr CardType kCardTypes[] = {
    {"American Express", {15}, {"37"}},
    {"MasterCard", {16}, {"5"}},
    {"Visa", {13, 16}, {"4"}},
};

// The entry of kCardTypes named exactly `name` (case counts), or none.
const CardType* FindCardType(std::string_view name);

// Whether the number as typed fits the type; spaces, dashes and anything
// else that is not a digit are ignored.
bool FitsCardType(const CardType& type, const std::string& number);

bool CheckAmexNumber(const std::string& number);        // 15 digits, "37..."
bool CheckMasterCardNumber(const std::string& number);  // 16 digits, "5..."
bool CheckVisaNumber(const std::string& number);        // 13 or 16 digits, "4..."

// The rule of the named card type. A name the table does not hold fails:
// the form's list offers only the table's names, so another one means a
// fault, and no number is accepted under a rule nobody chose.
bool CheckCardNumber(const std::string& card_type, const std::string& number);

// The credit-card entries of an order as they stand in the form.
struct CardEntries {
  std::string month;      // Text1(14)
  std::string year;       // Text1(15)
  std::string card_type;  // Combo1(0)
  std::string number;     // Text1(13)
};

// The first problem found: the message for the user, the field to correct
// and whether that field is to be emptied.
struct ValidationProblem {
  std::string message;
  int field = 0;
  bool clear_field = false;
};

// Checks month, year, expiry and card number in that order against the
// date `today`. Returns true when all pass; otherwise fills `problem`.
bool CheckCardEntries(const CardEntries& entries, const platform::DateTime& today,
                      ValidationProblem& problem);

}  // namespace orderkit::order
