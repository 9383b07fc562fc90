#pragma once
// The modem's own words about its carrier, for a line whose DCD tells
// nothing (a pseudo-terminal, raw TCP: the lines loop back our DTR).
// Modems frame a result as a line of its own, CR LF before and after: a
// "NO CARRIER" line says the carrier is gone, a "CONNECT" line that a new
// one came. The bytes are fed in the order they were received, in chunks
// of any size.
#include <string>
#include <string_view>

namespace orderkit::serial {

class CarrierWords {
 public:
  void Feed(std::string_view bytes);
  // A "NO CARRIER" line came and no "CONNECT" line after it.
  bool Lost() const { return lost_; }
  void Reset();

 private:
  std::string tail_;  // the last bytes, as many as the longest word needs
  bool lost_ = false;
};

}  // namespace orderkit::serial
