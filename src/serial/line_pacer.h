#pragma once
// Keeps what a device backend hands the kernel (or a network peer) to a
// short lead of line time, so the service's transmit queue stays the only
// real buffer: its counts, flushes and time-outs then tell the truth.
//
// Two ways to know what is still ahead of the line: the driver's own count
// (TIOCOUTQ on a real tty), given to Room; or, where nothing reports it (a
// pseudo-terminal, a network port), a model of a line that carries bytes at
// the configured speed, fed with what was handed over (Sent). Times are the
// monotonic milliseconds of the service's clock.
#include <cstdint>

namespace orderkit::serial {

class LinePacer {
 public:
  // Line time held ahead at most, and at least this many bytes.
  static constexpr int64_t kLeadMs = 200;
  static constexpr int64_t kLeadMinBytes = 64;

  // Bits per second and bits per character (start, data, parity, stop).
  void SetLine(int32_t baud, int bits_per_char);
  // The lead in bytes at the line's speed.
  int64_t LeadBytes() const { return lead_bytes_; }

  // Bytes that may be handed over now: the room up to the lead once no
  // more than a quarter of it is left ahead of the line, else 0. `ahead`:
  // what the driver reports as not yet sent, or -1 to use the model. When
  // the result is 0, `retry_ms` gets the time at which three quarters of
  // the lead will have room again.
  int64_t Room(int64_t now_ms, int64_t ahead, int64_t& retry_ms) const;
  // `n` bytes were handed over at now_ms (the model's account).
  void Sent(int64_t n, int64_t now_ms);
  // What was handed over is gone (a flush of the output).
  void Discard() { modelled_ = 0; }
  // Bytes the model still counts as ahead of the line at now_ms.
  int64_t Ahead(int64_t now_ms) const;

 private:
  double bytes_per_ms_ = 0.24;
  int64_t lead_bytes_ = kLeadMinBytes;
  double modelled_ = 0;  // bytes ahead of the line at stamp_ms_
  int64_t stamp_ms_ = 0;
};

}  // namespace orderkit::serial
