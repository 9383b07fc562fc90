#pragma once
// ASCII text helpers. The program's strings are bytes of the PC character
// set; only a to z and A to Z have a case here, every other byte is itself.
#include <string>

namespace orderkit {

// a to z raised to A to Z.
char UpperAscii(char c);
std::string UpperAscii(std::string text);

// Equal without regard to the case of ASCII letters.
bool EqualNoCase(const std::string& a, const std::string& b);

// True for an empty text and a text of spaces only.
bool AllBlank(const std::string& text);

// The digits of a text, in order; everything else dropped.
std::string DigitsOnly(const std::string& text);

}  // namespace orderkit
