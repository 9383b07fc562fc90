#include "order/validation.h"

#include "base/numbers.h"
#include "base/text.h"
#include "order/order_fields.h"

namespace orderkit::order {
namespace {

constexpr char kCR = '\r';

// The numeric value of an entry: its leading number, rounded.
int EntryNumber(const std::string& text) { return LeadingInt(TrimSpaces(text)); }

}  // namespace

const CardType* FindCardType(std::string_view name) {
  for (const CardType& type : kCardTypes)
    if (name == type.name) return &type;
  return nullptr;
}

bool FitsCardType(const CardType& type, const std::string& number) {
  const std::string digits = DigitsOnly(number);
  const auto has = [&](auto list, auto fits) {
    for (const auto& item : list)
      if (fits(item)) return true;
    return false;
  };
  return has(type.lengths, [&](size_t n) { return digits.size() == n; }) &&
         has(type.prefixes, [&](const char* p) { return digits.starts_with(p); });
}

bool CheckAmexNumber(const std::string& number) {
  return CheckCardNumber("American Express", number);
}

bool CheckMasterCardNumber(const std::string& number) {
  return CheckCardNumber("MasterCard", number);
}

bool CheckVisaNumber(const std::string& number) { return CheckCardNumber("Visa", number); }

bool CheckCardNumber(const std::string& card_type, const std::string& number) {
  const CardType* type = FindCardType(card_type);
  return type != nullptr && FitsCardType(*type, number);
}

bool CheckCardEntries(const CardEntries& entries, const platform::DateTime& today,
                      ValidationProblem& problem) {
  const int month = EntryNumber(entries.month);
  if (month < 1 || month > 12) {
    problem = {std::string("Please enter an expiration month") + kCR + "in the range 1 to 12.",
               kExpiryMonthField, true};
    return false;
  }

  const int year = EntryNumber(entries.year);
  const int current_year = today.year;
  const int last_year = current_year + kExpiryYearsAhead;
  if (!(year == current_year || (current_year < year && year <= last_year))) {
    problem = {std::string("Please enter an expiration year") + kCR + "in the range " +
                   std::to_string(current_year) + " to " + std::to_string(last_year) + ".",
               kExpiryYearField, true};
    return false;
  }

  // A card that runs out this month is treated as expired already.
  if (year == current_year && month <= today.month) {
    problem = {std::string("Your credit card may have expired!") + kCR + kCR +
                   "Make sure you entered the correct" + kCR + "expiration date and try again.",
               kExpiryMonthField, false};
    return false;
  }

  if (CheckCardNumber(entries.card_type, entries.number)) return true;
  problem = {"Invalid card number for " + entries.card_type + "." + kCR +
                 "Please check your number and try again.",
             kCardNumberField, false};
  return false;
}

}  // namespace orderkit::order
