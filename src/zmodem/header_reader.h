#pragma once
// Finding and parsing received headers: the hunt for "*", cancel counting,
// and the hex and binary forms, each bounded by the transfer clock.
#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "zmodem/codec.h"
#include "zmodem/protocol.h"

namespace orderkit::zmodem {

// Received bytes, one at a time, and a way to wait for more.
class ZByteSource {
 public:
  virtual ~ZByteSource() = default;
  // The next byte 0-255, or -1 when none is at hand now.
  virtual int ZReadByte() = 0;
  // Called after ZReadByte gave -1: blocks until bytes may be at hand or
  // the monotonic clock reaches until_ms, whichever comes first.
  virtual void WaitForInput(int64_t until_ms) = 0;

  // Set by whoever runs the transfer: true once a wait for a header is to
  // end at once (the user cancelled); the header then counts as timed out.
  void SetStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }
  bool StopRequested() const { return stop_ && stop_(); }

 private:
  std::function<bool()> stop_;
};

struct ZHeader {
  int status = kHeaderGood;  // kHeaderGood, kHeaderCrcError, kHeaderTimeout, kHeaderCancelled
  int type = -1;             // -1 when none was parsed
  HeaderBytes data{};
};

// Hunts for the next header and parses it. A binary header's format byte
// sets crc_mode (16 for "A", 32 for "C"); the decoder is reset around it.
ZHeader ZGetHeader(ZByteSource& in, const platform::Clock& clock, ZDecoder& decoder, int& crc_mode);

}  // namespace orderkit::zmodem
