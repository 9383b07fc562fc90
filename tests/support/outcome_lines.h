#pragma once
// Reading the text of a failed outcome back the way the user sees it in a
// message box: its first line (what failed) and the rest (why).
#include <string>

#include "platform/outcome.h"

namespace orderkit::testing {

// The text up to its first line break (CR).
inline std::string Headline(const platform::Outcome& o) {
  return o.text.substr(0, o.text.find('\r'));
}

// The text after its first line break; "" when it has one line.
inline std::string Detail(const platform::Outcome& o) {
  const size_t cr = o.text.find('\r');
  return cr == std::string::npos ? std::string() : o.text.substr(cr + 1);
}

}  // namespace orderkit::testing
