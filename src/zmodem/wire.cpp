#include "zmodem/wire.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"

namespace orderkit::zmodem {

namespace {
constexpr int16_t kChunkSize = 256;
constexpr int16_t kQueuesNeeded = 4096;
// More than the bytes of a binary header after its "*", ZDLE: the format
// byte, the type, four header bytes and a CRC-32.
constexpr size_t kHeaderFill = 12;
}  // namespace

ZWire::ZWire(serial::ComService& com, int16_t port, const platform::Clock& clock)
    : com_(com), port_(port), clock_(clock) {}

ZWire::~ZWire() {
  if (sends_in_waits_) com_.SetSendInWaits(port_, false);
}

void ZWire::StartTransfer() {
  chunk_.clear();
  chunk_index_ = 0;
  line_was_empty_ = true;
  EscapeControls = false;
  CrcMode = 16;
  decoder_.Reset();
  line_stuck_ = false;
  topping_up_ = false;
  out_.clear();
  accepted_ = 0;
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

bool ZWire::InputWaiting() {
  if (chunk_index_ < chunk_.size()) return true;
  int16_t count = 0, st = 0;
  com_.ComRxCount(port_, count, st);
  return st == 0 && count > 0;
}

bool ZWire::WaitQueuedAtMost(int limit, int input_limit, bool stoppable, int64_t give_up_ms) {
  int32_t sent = 0;
  int16_t queued = 0, st = 0;
  const auto done = [&] {
    com_.ComTxCount(port_, sent, queued, st);
    return st != 0 || queued <= limit ||
           (input_limit >= 0 && queued <= input_limit && InputWaiting());
  };
  if (done()) return true;
  // Only a line that stops moving fails: every byte that leaves gives the
  // wait the full limit again. A line that is gone never drains.
  int64_t stalled_at = clock_.MonotonicMs() + stall_limit_ms_;
  int16_t last = queued;
  bool drained = false, stopped = false;
  while (com_.LineAlive()) {
    const int64_t now = clock_.MonotonicMs();
    const int64_t until = std::min(stalled_at, give_up_ms);
    if (now >= until) break;
    if (stoppable && StopRequested()) {
      stopped = true;
      break;
    }
    // With an answer waiting, only the queue above input_limit is waited for.
    const bool answer = input_limit >= 0 && InputWaiting();
    const int level = answer ? input_limit : limit;
    com_.SetTxWakeLevel(port_, level);
    WaitLine(level, input_limit >= 0 && !answer,
             stoppable && stop_sliced_ ? std::min(until, now + kStopSliceMs) : until);
    if (done()) {
      drained = true;
      break;
    }
    if (queued < last) {
      last = queued;
      stalled_at = clock_.MonotonicMs() + stall_limit_ms_;
    }
  }
  com_.SetTxWakeLevel(port_, 0);
  if (!drained && !stopped) line_stuck_ = true;
  return drained;
}

void ZWire::WaitLine(int limit, bool or_input, int64_t until_ms) {
  if (input_wait_) {
    input_wait_(until_ms);
  } else if (or_input) {
    com_.WaitTxQueuedAtMostOrRx(port_, limit, until_ms);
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
  if (st == 0) accepted_ += out_.size();
  out_.clear();
}

void ZWire::ZSendRaw(std::string_view bytes) {
  out_.append(bytes);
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

int ZWire::TopUpBytes(int block_size) {
  int16_t speed = 0, parity = 0, stop = 0, data = 0, st = 0;
  com_.ComGetLine(port_, speed, parity, stop, data, st);
  if (st != 0) return 0;
  int16_t rx = 0, tx = 0;
  com_.ComGetBuffers(port_, rx, tx, st);
  // Room is left for the block, the subpacket that goes in on top of it
  // (escaped, at most twice a block) and its CRC, so a write never has to
  // wait for the queue to empty.
  const int room = std::max(tx - 3 * block_size - 16, 0);
  return std::min(static_cast<int>(serial::SpeedCodeToBaud(speed) / 10 * kTopUpMs / 1000), room);
}

bool ZWire::WaitForSubpacket(int block_size) {
  int32_t sent = 0;
  int16_t queued = 0, st = 0;
  com_.ComTxCount(port_, sent, queued, st);
  if (st != 0 || queued <= block_size ||
      (topping_up_ && queued <= block_size + TopUpBytes(block_size))) {
    topping_up_ = true;
    return true;
  }
  // Received bytes (a ZRPOS, a cancel) end the wait one block early: the
  // sender reads them after this subpacket instead of a block later, and
  // a reposition discards the queue anyway.
  topping_up_ = WaitQueuedAtMost(block_size, 2 * block_size);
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

uint64_t ZWire::FlushTx() {
  const int32_t queued = std::max<int32_t>(com_.TxQueued(port_), 0);
  lead_at_flush_ = std::max<int32_t>(com_.TxFlushableLead(port_), 0);
  int16_t st = 0;
  // Bytes the I/O thread has in hand count as queued here although they
  // may still reach the device: counting them as discarded is the safe
  // side, as a stale header then earns a reposition, not a lost request.
  const uint64_t left = accepted_ - std::min<uint64_t>(accepted_, static_cast<uint64_t>(queued));
  out_.clear();
  com_.ComFlushTx(port_, st);
  accepted_ = left;
  out_.assign(kHeaderFill, 'A');  // a valid escape too, after a cut ZDLE
  AppendDataSubpacket(out_, {}, ZCRCE, CrcMode, EscapeControls);
  Flush();
  return left;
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
  return zmodem::ZGetHeader(*this, clock_, decoder_, CrcMode);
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
  sends_in_waits_ = !input_wait_;
  if (sends_in_waits_) com_.SetSendInWaits(port_, true);
  prepared_ = true;
  status = 0;
}

bool ZWire::ZRestorePort() {
  Flush();
  bool drained;
  if (StopRequested()) {
    // The cancel sequence still goes out, in its own line time; nothing
    // else is waited for.
    int16_t speed = 0, parity = 0, stop = 0, data = 0, st = 0;
    com_.ComGetLine(port_, speed, parity, stop, data, st);
    const int64_t baud = std::max<int32_t>(serial::SpeedCodeToBaud(speed), 50);
    const int64_t queued = std::max<int32_t>(com_.TxQueued(port_), 0);
    drained = WaitQueuedAtMost(0, -1, false,
                               clock_.MonotonicMs() + queued * 10 * 1000 / baud + kStopSliceMs);
  } else {
    drained = WaitQueuedAtMost(0);
  }
  int16_t st = 0;
  if (sends_in_waits_) com_.SetSendInWaits(port_, false);
  sends_in_waits_ = false;
  com_.ComSetPacing(port_, saved_pacing_, st);
  if (rx_translation_suspended_) com_.ComResumeRxTranslation(port_, st);
  if (tx_translation_suspended_) com_.ComResumeTxTranslation(port_, st);
  com_.ComSetRxBuffer(port_, saved_rx_size_, st);
  prepared_ = false;
  return drained;
}

}  // namespace orderkit::zmodem
