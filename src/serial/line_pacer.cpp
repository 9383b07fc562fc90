#include "serial/line_pacer.h"

#include <algorithm>
#include <cmath>

namespace orderkit::serial {

void LinePacer::SetLine(int32_t baud, int bits_per_char) {
  const int32_t rate = std::max<int32_t>(baud, 50);
  const int bits = std::max(bits_per_char, 7);
  bytes_per_ms_ = rate / 1000.0 / bits;
  lead_bytes_ = std::max<int64_t>(kLeadMinBytes, std::llround(bytes_per_ms_ * kLeadMs));
  long_lead_bytes_ = std::max<int64_t>(lead_bytes_, std::llround(bytes_per_ms_ * kLongLeadMs));
}

int64_t LinePacer::LeadBytes() const {
  if (clean_bytes_ <= kCleanBytes) return lead_bytes_;
  const int64_t grown =
      (clean_bytes_ - kCleanBytes) * (long_lead_bytes_ - lead_bytes_) / kCleanBytes;
  return std::min(lead_bytes_ + grown, long_lead_bytes_);
}

namespace {
double Left(double modelled, int64_t elapsed_ms, double bytes_per_ms) {
  return std::max(modelled - static_cast<double>(std::max<int64_t>(elapsed_ms, 0)) * bytes_per_ms,
                  0.0);
}
}  // namespace

int64_t LinePacer::Ahead(int64_t now_ms) const {
  return static_cast<int64_t>(std::ceil(Left(modelled_, now_ms - stamp_ms_, bytes_per_ms_)));
}

int64_t LinePacer::Room(int64_t now_ms, int64_t ahead, int64_t& retry_ms, int64_t waiting) const {
  if (ahead < 0) ahead = Ahead(now_ms);
  // The lead is refilled once it is down to a tenth, in one piece of at
  // least nine tenths of it: a steady upload then costs one write and one
  // wake-up per refill, not a trickle of small writes, and the line still
  // has 20 ms in hand, more than a wake-up takes.
  const int64_t lead = LeadBytes();
  const int64_t low = lead / 10;
  if (ahead <= low) return lead - ahead;
  if (waiting > 0 && waiting <= lead_bytes_ / 10 && ahead + waiting <= lead) return lead - ahead;
  const int64_t wait_bytes = ahead - low;
  retry_ms = now_ms + std::max<int64_t>(1, std::llround(std::ceil(wait_bytes / bytes_per_ms_)));
  return 0;
}

void LinePacer::Sent(int64_t n, int64_t now_ms) {
  modelled_ = Left(modelled_, now_ms - stamp_ms_, bytes_per_ms_) + static_cast<double>(n);
  stamp_ms_ = now_ms;
  if (n > 0) clean_bytes_ = std::min(clean_bytes_ + n, 4 * kCleanBytes);
}

}  // namespace orderkit::serial
