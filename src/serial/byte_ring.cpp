#include "serial/byte_ring.h"

#include <algorithm>
#include <cstring>

namespace orderkit::serial {

void ByteRing::Reset(uint8_t* storage, int size) {
  data_ = storage;
  size_ = size;
  head_ = count_ = 0;
}

int ByteRing::Push(const uint8_t* data, int n) {
  n = std::min(n, Free());
  if (n <= 0) return 0;
  const int tail = (head_ + count_) % size_;
  const int first = std::min(n, size_ - tail);
  std::memcpy(data_ + tail, data, first);
  std::memcpy(data_, data + first, n - first);
  count_ += n;
  return n;
}

int ByteRing::Peek(uint8_t* out, int n) const {
  n = std::min(n, count_);
  if (n <= 0) return 0;
  const int first = std::min(n, size_ - head_);
  std::memcpy(out, data_ + head_, first);
  std::memcpy(out + first, data_, n - first);
  return n;
}

void ByteRing::Drop(int n) {
  n = std::clamp(n, 0, count_);
  head_ = (head_ + n) % size_;
  count_ -= n;
  if (count_ == 0) head_ = 0;
}

int ByteRing::Pop(uint8_t* out, int n) {
  n = Peek(out, n);
  Drop(n);
  return n;
}

}  // namespace orderkit::serial
