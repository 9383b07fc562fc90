#pragma once
// A circular byte queue over storage it does not own: the serial port
// service's two queues share one buffer that is allocated once and split
// where ComSetRxBuffer says. Not thread-safe; the owner locks.
#include <cstdint>

namespace orderkit::serial {

class ByteRing {
 public:
  // Takes `size` bytes at `storage` as an empty queue.
  void Reset(uint8_t* storage, int size);
  void Clear() { head_ = count_ = 0; }

  int Size() const { return size_; }
  int Count() const { return count_; }
  int Free() const { return size_ - count_; }
  bool Empty() const { return count_ == 0; }

  // Appends up to `n` bytes; returns how many fitted.
  int Push(const uint8_t* data, int n);
  // Copies up to `n` bytes from the front without taking them; returns how many.
  int Peek(uint8_t* out, int n) const;
  // Takes `n` bytes (at most Count()) from the front.
  void Drop(int n);
  // Peek and Drop in one.
  int Pop(uint8_t* out, int n);

 private:
  uint8_t* data_ = nullptr;
  int size_ = 0;
  int head_ = 0;   // index of the oldest byte
  int count_ = 0;  // bytes held
};

}  // namespace orderkit::serial
