#pragma once
// The checks of the credit-card part of an order: expiration month and year
// against today, and the card number against its type. A number is judged
// by its length and leading digits only.
#include <string>

#include "platform/clock.h"

namespace orderkit::order {

// How many years ahead of the current one an expiration year may lie.
// Cards are issued with expiry dates several years out, so a fixed last
// year would sooner or later refuse every genuine card.
constexpr int kExpiryYearsAhead = 20;

// The card types of the form's list, in list order.
inline constexpr const char* kAmericanExpress = "American Express";
inline constexpr const char* kMasterCard = "MasterCard";
inline constexpr const char* kVisa = "Visa";

// Each takes the card number as typed; spaces, dashes and anything else
// that is not a digit are ignored.
bool CheckAmexNumber(const std::string& number);        // 15 digits, "37..."
bool CheckMasterCardNumber(const std::string& number);  // 16 digits, "5..."
bool CheckVisaNumber(const std::string& number);        // 13 or 16 digits, "4..."

// The card rule for a card type shown in the list; any text that is not
// exactly American Express or MasterCard takes the Visa rule.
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
