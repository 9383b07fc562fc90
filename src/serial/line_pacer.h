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

//
// The lead is short (kLeadMs) after every flush of the output: what the
// kernel holds cannot always be taken back (on a pty the first ~4 KiB, on
// a network port nothing), and after a flush it is stale data the far end
// must read through. While the line stays clean, every byte handed over
// without a flush makes the lead longer, up to kLongLeadMs, so a steady
// upload on a fast line wakes the sender and the I/O thread seldom.
class LinePacer {
 public:
  // Line time held ahead at most after a flush, and at least this many bytes.
  static constexpr int64_t kLeadMs = 200;
  static constexpr int64_t kLeadMinBytes = 64;
  // The longest lead, reached once kCleanBytes have gone without a flush
  // since the lead began to grow, itself after kCleanBytes.
  static constexpr int64_t kLongLeadMs = 1000;
  static constexpr int64_t kCleanBytes = 16 * 1024;

  // Bits per second and bits per character (start, data, parity, stop).
  void SetLine(int32_t baud, int bits_per_char);
  // The lead in bytes at the line's speed, as long as it is now.
  int64_t LeadBytes() const;
  // The lead right after a flush.
  int64_t ShortLeadBytes() const { return lead_bytes_; }

  // Bytes that may be handed over now: the room up to the lead once no
  // more than a tenth of it is left ahead of the line, else 0. `ahead`:
  // what the driver reports as not yet sent, or -1 to use the model.
  // `waiting`: the bytes the caller has for the line; a few of them (no
  // more than a tenth of the short lead: a command line, a header) are
  // taken at once while they fit, because someone waits for their answer
  // and on their own they are no trickle a later refill could save. When
  // the result is 0, `retry_ms` gets the time at which nine tenths of the
  // lead will have room again.
  int64_t Room(int64_t now_ms, int64_t ahead, int64_t& retry_ms, int64_t waiting = 0) const;
  // `n` bytes were handed over at now_ms (the model's account).
  void Sent(int64_t n, int64_t now_ms);
  // What was handed over is gone (a flush of the output): the lead is
  // short again.
  void Discard() {
    modelled_ = 0;
    clean_bytes_ = 0;
  }
  // Bytes the model still counts as ahead of the line at now_ms.
  int64_t Ahead(int64_t now_ms) const;

 private:
  double bytes_per_ms_ = 0.24;
  int64_t lead_bytes_ = kLeadMinBytes;       // the short lead
  int64_t long_lead_bytes_ = kLeadMinBytes;  // the longest
  int64_t clean_bytes_ = 0;                  // handed over since the last flush
  double modelled_ = 0;                      // bytes ahead of the line at stamp_ms_
  int64_t stamp_ms_ = 0;
};

}  // namespace orderkit::serial
