#pragma once
// The ZMODEM wire layer on one port of the serial port service: the
// transfer-wide state (CRC mode, control escaping, the receive chunk, the
// decoder, the header being sent, the saved port settings) and the Z*
// operations the sender drives. One instance serves one transfer.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "serial/com_service.h"
#include "zmodem/codec.h"
#include "zmodem/header_reader.h"
#include "zmodem/protocol.h"

namespace orderkit::zmodem {

constexpr int16_t kStatusQueuesTooSmall = -20;

// How long a wait on the transmit queue may go without a byte leaving
// before the line counts as stopped. A line that moves, however slowly,
// is never given up while it moves.
constexpr int64_t kStallLimitMs = 5000;

// Line time the sender tops the transmit queue up with, beyond one block,
// before it waits again. Long, so a fast line wakes the sender seldom: a
// reposition discards the queue, so what is queued is never stale.
constexpr int64_t kTopUpMs = 750;

// While a stop may come (SetStopCheck with `sliced`), no wait on the
// transmit queue lasts longer than this before it looks again.
constexpr int64_t kStopSliceMs = 250;

class ZWire final : public ZByteSource {
 public:
  // Blocks until the line may have moved (bytes received, the transmit
  // queue gone down) or the monotonic clock reaches until_ms; every wait
  // of a transfer, the drain waits included, goes through it. The program
  // runs its event loop here; the default waits on the service's queues;
  // tests put a scripted peer (and a manual clock's advance) here.
  using InputWait = std::function<void(int64_t until_ms)>;

  ZWire(serial::ComService& com, int16_t port, const platform::Clock& clock);
  ~ZWire();
  ZWire(const ZWire&) = delete;
  ZWire& operator=(const ZWire&) = delete;

  void SetInputWait(InputWait wait) { input_wait_ = std::move(wait); }
  void SetStallLimitMs(int64_t ms) { stall_limit_ms_ = ms; }
  // Every wait, on the transmit queue as on received bytes, ends once
  // `stop` is true. `sliced`: the stop can come at any moment (a user's
  // Cancel), so the queue waits look at least every kStopSliceMs; else it
  // is looked at whenever a wait wakes anyway.
  void SetStopCheck(std::function<bool()> stop, bool sliced) {
    ZByteSource::SetStopCheck(std::move(stop));
    stop_sliced_ = sliced;
  }

  // State at the start of every transfer: empty chunk, no control
  // escaping, CRC-16.
  void StartTransfer();

  int CrcMode = 16;             // CRC of the binary headers and subpackets sent
  bool EscapeControls = false;  // escape every byte below 0x20 when sending
  HeaderBytes HeaderData{};     // the four bytes of the next header sent

  // Next received byte, or -1 when none is at hand (also once at the end
  // of every 256-byte chunk).
  int ZReadByte() override;
  void WaitForInput(int64_t until_ms) override;

  void ZSendRaw(std::string_view bytes);
  void ZSendHexHeader(int type);
  void ZSendBinaryHeader(int type);
  // Waits until at most `block_size` bytes are left queued, then queues a
  // subpacket. After such a wait the subpackets that follow go straight on
  // until the queue holds a block plus kTopUpMs of line time, so a fast
  // line wakes the sender once per few subpackets. False when the line did
  // not take them in time.
  bool ZSendData(std::string_view data, uint8_t end_code, int block_size);
  void ZSendCancel();
  // Discards every byte not yet on the line: what is held here, the
  // service's queue and what the device holds. Returns the count of bytes
  // written (as BytesWritten counts them) that had left the queue by then:
  // all but the device's lead (which the flush may or may not have
  // reached) are on their way to the far end. Then closes the frame the
  // flush may have cut, whatever the receiver was reading of it: plain
  // bytes complete a binary header (a frame end inside a header makes a
  // receiver give up the transfer), and an empty subpacket ending ZCRCE
  // ends a data subpacket, so the next header is not taken for data.
  // Either way the receiver meets one bad CRC; one hunting for a header
  // passes over both.
  uint64_t FlushTx();
  // The most of what FlushTx counted as out that the device's flush may
  // have taken back after all.
  uint64_t LeadAtFlush() const { return lead_at_flush_; }
  // Bytes handed to the wire since the transfer started, held ones too.
  uint64_t BytesWritten() const { return accepted_ + out_.size(); }
  // Waits (bounded) until everything queued has gone out, so a header
  // sent just before a cancel is not discarded with the queue.
  bool Drain();

  ZHeader ZGetHeader();
  int ZDecodeByte(int c) { return decoder_.ZDecodeByte(c); }

  // Checks the two queues hold at least 4096 bytes (else -20 and nothing
  // changes), saves pacing, translations and queue sizes, suspends the
  // translations and gives the receive queue `share` of the space. Without
  // an input wait of the caller's, every wait of the transfer blocks on the
  // service, so the service's sending is left to those waits until
  // ZRestorePort: one thread then wakes per refill of the line, not two.
  void ZPreparePort(float share, int16_t& status);
  bool Prepared() const { return prepared_; }
  // Lets the transmit queue drain, then puts the saved settings back.
  // False when the queue did not drain in time. Once a stop was asked for,
  // the drain (the cancel sequence) gets only the line time of what is
  // queued and one slice more.
  bool ZRestorePort();

  // True once a wait on the transmit queue ran out of time or a write was
  // lost because the queue stayed full.
  bool LineStuck() const { return line_stuck_; }

 private:
  // Queues what was built; when the queue has no room, waits for it to
  // drain first.
  void Flush();
  // Waits (bounded) until at most `limit` bytes are queued for sending;
  // with `input_limit` at 0 or more, only until `input_limit` while
  // received bytes wait, so an answer is read without waiting for room.
  // False at once when a stop is asked for (`stoppable`), and at
  // `give_up_ms` however the line moves.
  bool WaitQueuedAtMost(int limit, int input_limit = -1, bool stoppable = true,
                        int64_t give_up_ms = platform::kNoDeadline);
  // One wait for the transmit queue to fall to `limit`, until until_ms;
  // `or_input`: or until a received byte waits.
  void WaitLine(int limit, bool or_input, int64_t until_ms);
  bool InputWaiting();
  // The wait before a subpacket: none while topping up, else down to a block.
  bool WaitForSubpacket(int block_size);
  // Bytes of kTopUpMs at the port's speed, as far as the queue has room.
  int TopUpBytes(int block_size);

  serial::ComService& com_;
  int16_t port_;
  const platform::Clock& clock_;
  InputWait input_wait_;
  int64_t stall_limit_ms_ = kStallLimitMs;
  bool stop_sliced_ = false;

  std::string chunk_;
  size_t chunk_index_ = 0;
  bool line_was_empty_ = true;  // the last ComRead found nothing
  ZDecoder decoder_;
  std::string out_;        // built and not yet queued
  uint64_t accepted_ = 0;  // bytes the service's queue took
  uint64_t lead_at_flush_ = 0;
  bool line_stuck_ = false;
  bool topping_up_ = false;  // the queue was down to a block since the last wait

  bool prepared_ = false;
  bool sends_in_waits_ = false;  // SetSendInWaits is on
  int16_t saved_pacing_ = 0;
  bool rx_translation_suspended_ = false;
  bool tx_translation_suspended_ = false;
  int16_t saved_rx_size_ = 0;
};

}  // namespace orderkit::zmodem
