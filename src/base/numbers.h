#pragma once
// The program's number conventions for settings files, the session command
// file and everything shown to the user.
#include <string>

namespace orderkit {

// The leading number of a text: optional blanks, an optional sign, digits,
// an optional fraction and exponent. Text that does not start with a number
// gives 0 (so "COM2" is 0 and "12abc" is 12).
double LeadingNumber(const std::string& text);

// LeadingNumber rounded to an integer, halves to even, clamped to 16 bits.
int LeadingInt(const std::string& text);

// A number as the program writes it: a leading space for the sign of a
// non-negative value ("-" otherwise), at most 7 significant digits, no
// leading zero before the decimal point and no trailing zeros (" 5",
// "-2.5", " .25", " 36000.5").
std::string FormatNumber(double value);

// Round to the nearest integer, halves to the even neighbour.
long RoundHalfEven(double value);

}  // namespace orderkit
