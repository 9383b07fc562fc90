#include "base/numbers.h"

#include <cctype>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orderkit {

double LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return 0;
  size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t exp_digits = 0;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j, ++exp_digits;
    if (exp_digits > 0) end = j;
  }
  const std::string number = text.substr(start, end - start);
  double value = std::strtod(number.c_str(), nullptr);
  return std::isfinite(value) ? value : 0;
}

long RoundHalfEven(double value) {
  if (!std::isfinite(value)) return 0;
  if (value >= static_cast<double>(LONG_MAX)) return LONG_MAX;
  if (value <= static_cast<double>(LONG_MIN)) return LONG_MIN;
  return std::lrint(value);  // the default rounding mode rounds halves to even
}

int LeadingInt(const std::string& text) {
  long v = RoundHalfEven(LeadingNumber(text));
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int>(v);
}

std::string FormatNumber(double value) {
  if (!std::isfinite(value)) value = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.7G", std::fabs(value));
  // Mantissa and exponent apart, so trailing zeros go from the mantissa only.
  char* exp = std::strchr(buf, 'E');
  char exponent[16] = "";
  if (exp) {
    std::snprintf(exponent, sizeof exponent, "%s", exp);
    *exp = '\0';
  }
  size_t len = std::strlen(buf);
  if (std::strchr(buf, '.')) {
    while (len > 0 && buf[len - 1] == '0') buf[--len] = '\0';
    if (len > 0 && buf[len - 1] == '.') buf[--len] = '\0';
  }
  const char* mantissa = buf;
  if (buf[0] == '0' && buf[1] == '.') ++mantissa;
  if (*mantissa == '\0') mantissa = "0";
  char out[96];
  std::snprintf(out, sizeof out, "%c%s%s", value < 0 ? '-' : ' ', mantissa, exponent);
  return out;
}

}  // namespace orderkit
