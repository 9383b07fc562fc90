#include "serial/carrier_words.h"

namespace orderkit::serial {

namespace {

constexpr std::string_view kNoCarrier = "\r\nNO CARRIER\r\n";
constexpr std::string_view kConnect = "\r\nCONNECT";

bool EndsWith(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void CarrierWords::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (tail_.size() == kNoCarrier.size()) tail_.erase(0, 1);
    tail_ += c;
    if (c == '\n' && EndsWith(tail_, kNoCarrier)) lost_ = true;
    if (c == 'T' && EndsWith(tail_, kConnect)) lost_ = false;
  }
}

void CarrierWords::Reset() {
  tail_.clear();
  lost_ = false;
}

}  // namespace orderkit::serial
