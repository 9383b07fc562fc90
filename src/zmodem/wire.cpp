#include "zmodem/wire.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"

namespace orderkit::zmodem {

namespace {
constexpr int16_t kChunkSize = 256;
constexpr int16_t kQueuesNeeded = 4096;
}  // namespace

ZWire::ZWire(serial::ComService& com, int16_t port, const platform::Clock& clock)
    : com_(com), port_(port), clock_(clock) {}

void ZWire::StartTransfer() {
  chunk_.clear();
  chunk_index_ = 0;
  line_was_empty_ = true;
  EscapeControls = false;
  CrcMode = 16;
  decoder_.Reset();
  line_stuck_ = false;
  topping_up_ = false;
}

int ZWire::ZReadByte() {
  Flush();
  if (chunk_index_ >= chunk_.size()) {
    if (!chunk_.empty()) {
      chunk_.clear();
      chunk_index_ = 0;
      line_was_empty_ = false;
      return -1;
    }
    int16_t st = 0;
    chunk_ = com_.ComRead(port_, kChunkSize, st);
    chunk_index_ = 0;
    if (chunk_.empty()) {
      line_was_empty_ = true;
      return -1;
    }
  }
  return static_cast<uint8_t>(chunk_[chunk_index_++]);
}

void ZWire::WaitForInput(int64_t until_ms) {
  if (!line_was_empty_) return;  // a chunk just ended; the queue may hold more
  if (input_wait_) {
    input_wait_(until_ms);
  } else {
    com_.WaitRxCount(port_, 1, until_ms);
  }
}

bool ZWire::WaitQueuedAtMost(int limit) {
  int32_t sent = 0;
  int16_t queued = 0, st = 0;
  com_.ComTxCount(port_, sent, queued, st);
  if (st != 0 || queued <= limit) return true;
  // Only a line that stops moving fails: every byte that leaves gives the
  // wait the full limit again. A line that is gone never drains.
  int64_t stalled_at = clock_.MonotonicMs() + stall_limit_ms_;
  int16_t last = queued;
  bool drained = false;
  com_.SetTxWakeLevel(port_, limit);
  while (com_.LineAlive() && clock_.MonotonicMs() < stalled_at) {
    WaitLine(limit, stalled_at);
    com_.ComTxCount(port_, sent, queued, st);
    if (st != 0 || queued <= limit) {
      drained = true;
      break;
    }
    if (queued < last) {
      last = queued;
      stalled_at = clock_.MonotonicMs() + stall_limit_ms_;
    }
  }
  com_.SetTxWakeLevel(port_, 0);
  if (!drained) line_stuck_ = true;
  return drained;
}

void ZWire::WaitLine(int limit, int64_t until_ms) {
  if (input_wait_) {
    input_wait_(until_ms);
  } else {
    com_.WaitTxQueuedAtMost(port_, limit, until_ms);
  }
}

void ZWire::Flush() {
  if (out_.empty()) return;
  int16_t st = 0;
  com_.ComWrite(port_, out_, st);
  if (st == serial::kComTxFull) {
    // Only a queue that stays full loses bytes; give it the usual time.
    if (WaitQueuedAtMost(0)) com_.ComWrite(port_, out_, st);
    if (st == serial::kComTxFull) line_stuck_ = true;
  }
  out_.clear();
}

void ZWire::ZSendRaw(std::string_view bytes) {
  out_.append(bytes);
  Flush();
}

void ZWire::ZSendEscaped(std::string_view bytes) {
  AppendEscaped(out_, bytes, EscapeControls);
  Flush();
}

void ZWire::ZSendHexHeader(int type) {
  out_ += EncodeHexHeader(type, HeaderData);
  Flush();
}

void ZWire::ZSendBinaryHeader(int type) {
  // Held until the next write or read, so a ZDATA header and its
  // subpacket go to the queue in one piece.
  out_ += EncodeBinaryHeader(type, HeaderData, CrcMode, EscapeControls);
}

int ZWire::TopUpBytes() {
  int16_t speed = 0, parity = 0, stop = 0, data = 0, st = 0;
  com_.ComGetLine(port_, speed, parity, stop, data, st);
  if (st != 0) return 0;
  return static_cast<int>(serial::SpeedCodeToBaud(speed) / 10 * kTopUpMs / 1000);
}

bool ZWire::WaitForSubpacket(int block_size) {
  int32_t sent = 0;
  int16_t queued = 0, st = 0;
  com_.ComTxCount(port_, sent, queued, st);
  if (st != 0 || queued <= block_size || (topping_up_ && queued <= block_size + TopUpBytes())) {
    topping_up_ = true;
    return true;
  }
  topping_up_ = WaitQueuedAtMost(block_size);
  return topping_up_;
}

bool ZWire::ZSendData(std::string_view data, uint8_t end_code, int block_size) {
  // The wait for the previous subpacket comes first, so this one is read
  // and encoded while that one drains.
  const bool drained = WaitForSubpacket(block_size);
  AppendDataSubpacket(out_, data, end_code, CrcMode, EscapeControls);
  Flush();
  return drained && !line_stuck_;
}

bool ZWire::Drain() {
  Flush();
  return WaitQueuedAtMost(0);
}

void ZWire::ZSendCancel() {
  out_.clear();
  int16_t st = 0;
  com_.ComFlushTx(port_, st);
  com_.ComWrite(port_, std::string(CancelSequence()), st);
  com_.ComFlushRx(port_, st);
}

ZHeader ZWire::ZGetHeader() {
  Flush();
  last_header_ = zmodem::ZGetHeader(*this, clock_, decoder_, CrcMode);
  return last_header_;
}

void ZWire::ZPreparePort(float share, int16_t& status) {
  int16_t rx = 0, tx = 0;
  com_.ComGetBuffers(port_, rx, tx, status);
  if (status != 0) return;
  if (rx + tx < kQueuesNeeded) {
    status = kStatusQueuesTooSmall;
    return;
  }
  int16_t st = 0;
  com_.ComGetPacing(port_, saved_pacing_, st);
  rx_translation_suspended_ = com_.ComRxTranslating(port_, st) == 1;
  if (rx_translation_suspended_) com_.ComSuspendRxTranslation(port_, st);
  tx_translation_suspended_ = com_.ComTxTranslating(port_, st) == 1;
  if (tx_translation_suspended_) com_.ComSuspendTxTranslation(port_, st);
  com_.ComGetBuffers(port_, rx, tx, st);
  saved_rx_size_ = rx;
  com_.ComSetRxBuffer(port_, static_cast<int16_t>(RoundHalfEven((rx + tx) * double{share})), st);
  prepared_ = true;
  status = 0;
}

bool ZWire::ZRestorePort() {
  Flush();
  const bool drained = WaitQueuedAtMost(0);
  int16_t st = 0;
  com_.ComSetPacing(port_, saved_pacing_, st);
  if (rx_translation_suspended_) com_.ComResumeRxTranslation(port_, st);
  if (tx_translation_suspended_) com_.ComResumeTxTranslation(port_, st);
  com_.ComSetRxBuffer(port_, saved_rx_size_, st);
  prepared_ = false;
  return drained;
}

}  // namespace orderkit::zmodem
