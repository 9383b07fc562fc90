#pragma once
// The serial port service: buffered, non-blocking access to one serial
// port at a time. An I/O thread fills the receive queue and drains the
// transmit queue in the background; the program only polls. Every
// operation returns at once and reports its outcome in the status word it
// is given (0 = success, the kCom* codes below otherwise).
//
// Checks on every call, in this order, the first failure wins:
//   1. port 1 to 16, else kComBadPort (-1);
//   2. the port holds the one slot, or takes it when free, else kComSlotTaken (-26);
//   3. the port's device exists, else kComNoPort (-9);
//   4. for operations on the line, the port is open, else kComNotOpen (-7)
//      (ComRelease instead fails with kComStillOpen (-27) on an open port).
// ComRelease skips check 3, so a port whose device vanished (or never
// existed) can still give the slot up.
//
// Counts: ComTxCount's `sent` is 32-bit because bytes sent between two
// polls can pass 32767; every other count fits the 16-bit words.
//
// All Com* members are called from one thread (the program's); the
// I/O thread touches only the queues, counters and the modem-line copy.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "serial/carrier_words.h"
#include "serial/device.h"
#include "serial/io_thread.h"

namespace orderkit::serial {

constexpr int16_t kComOk = 0;
constexpr int16_t kComBadPort = -1;
constexpr int16_t kComBadSpeed = -2;
constexpr int16_t kComBadParity = -3;
constexpr int16_t kComBadStopBits = -4;
constexpr int16_t kComBadDataBits = -5;
constexpr int16_t kComNotOpen = -7;
constexpr int16_t kComTxFull = -8;
constexpr int16_t kComNoPort = -9;
constexpr int16_t kComNeverOpened = -13;
constexpr int16_t kComBadBuffers = -19;
constexpr int16_t kComSlotTaken = -26;
constexpr int16_t kComStillOpen = -27;

constexpr int kQueueTotal = 16384;   // both queues together
constexpr int kQueueDefault = 8192;  // each, after construction
constexpr int kQueueMinimum = 128;   // each, at least
constexpr int kMaxReadCount = 1024;  // bytes per ComRead

// Bits per second of a speed code: 50 ... 19200 as given, -384, -576 and
// -1152 for 38400, 57600 and 115200; 0 for a code outside the table.
int32_t SpeedCodeToBaud(int16_t code);

// Whole clock ticks (1/18.2 s) of a pacing in tenths of a second:
// round(tenths * 1.82), halves up, kept in 8 bits.
uint8_t PacingTicks(int16_t tenths);

class ComService {
 public:
  // `waker` (may be null, or set later) is woken from the I/O thread when
  // bytes arrive and when the transmit queue falls to the wake level.
  ComService(std::unique_ptr<DeviceFactory> devices, platform::Clock& clock,
             platform::Waker* waker = nullptr);
  // Closes an open port (lines restored) and gives up the slot.
  ~ComService();
  ComService(const ComService&) = delete;
  ComService& operator=(const ComService&) = delete;

  void SetWaker(platform::Waker* waker);

  // Opens with these settings: DTR and RTS on, both queues emptied,
  // counters cleared, pacing 0. On an open port applies the settings again.
  // Records the control lines that ComClose restores (first open only).
  void ComOpen(int16_t port, int16_t speed, int16_t parity, int16_t stop_bits, int16_t data_bits,
               int16_t& status);
  // Like ComOpen on an open port, without recording the lines to restore.
  void ComSetLine(int16_t port, int16_t speed, int16_t parity, int16_t stop_bits, int16_t data_bits,
                  int16_t& status);
  // Closes; DTR and RTS go back to their state before ComOpen. Keeps the slot.
  void ComClose(int16_t port, int16_t& status);
  // Frees the slot held by a closed port.
  void ComRelease(int16_t port, int16_t& status);
  // Change DTR; on a closed port only remembered. -13 if never opened.
  void ComRaiseDTR(int16_t port, int16_t& status);
  void ComDropDTR(int16_t port, int16_t& status);
  // Queues the whole string or nothing (-8 when it does not fit).
  void ComWrite(int16_t port, const std::string& text, int16_t& status);
  // min(max_count, waiting, 1024) bytes, oldest first; "" on any error.
  std::string ComRead(int16_t port, int16_t max_count, int16_t& status);
  void ComRxCount(int16_t port, int16_t& count, int16_t& status);
  // Bytes sent since the previous call (then reset) and bytes still queued.
  void ComTxCount(int16_t port, int32_t& sent, int16_t& queued, int16_t& status);
  // The lines as they are now, each 0 or 1; the change flags compare with
  // the previous ComModemStatus since the port opened (RI ended: RI went
  // from on to off). A line that is gone (LineAlive false) or whose lines
  // cannot be read reports every line off.
  void ComModemStatus(int16_t port, int16_t& dcd, int16_t& ri, int16_t& dsr, int16_t& cts,
                      int16_t& dcd_changed, int16_t& ri_ended, int16_t& dsr_changed,
                      int16_t& cts_changed, int16_t& status);
  // The settings in force, the speed as its code.
  void ComGetLine(int16_t port, int16_t& speed, int16_t& parity, int16_t& stop_bits,
                  int16_t& data_bits, int16_t& status);
  // After each byte the transmitter waits PacingTicks(tenths) clock ticks.
  void ComSetPacing(int16_t port, int16_t tenths, int16_t& status);
  void ComGetPacing(int16_t port, int16_t& tenths, int16_t& status);
  void ComCheck(int16_t port, int16_t& status);
  void ComGetBuffers(int16_t port, int16_t& rx_size, int16_t& tx_size, int16_t& status);
  // Receive queue rx_size bytes, transmit queue the rest of 16384; both
  // at least 128 (-19). Empties both queues.
  void ComSetRxBuffer(int16_t port, int16_t rx_size, int16_t& status);
  void ComFlushTx(int16_t port, int16_t& status);
  void ComFlushRx(int16_t port, int16_t& status);
  // 1 if a translation is in force, 0 if not (always 0 here), or the error
  // code of a failed check; `status` is not written.
  int16_t ComRxTranslating(int16_t port, int16_t& status);
  int16_t ComTxTranslating(int16_t port, int16_t& status);
  void ComSuspendRxTranslation(int16_t port, int16_t& status);
  void ComSuspendTxTranslation(int16_t port, int16_t& status);
  void ComResumeRxTranslation(int16_t port, int16_t& status);
  void ComResumeTxTranslation(int16_t port, int16_t& status);

  // ---- beyond the Com operations ----

  // Blocks (no spinning; the clock does the waiting) until the transmit
  // queue of the open port is empty or the clock reaches deadline_ms
  // (Clock::MonotonicMs). True when drained; false at once while the line
  // is gone (LineAlive false).
  bool WaitTxDrained(int16_t port, int64_t deadline_ms);
  // The same until at most `level` bytes are queued for sending.
  bool WaitTxQueuedAtMost(int16_t port, int32_t level, int64_t deadline_ms);
  // The same, ending early (true) as soon as a received byte waits.
  bool WaitTxQueuedAtMostOrRx(int16_t port, int32_t level, int64_t deadline_ms);
  // Blocks the same way until at least `count` bytes wait in the receive
  // queue. True when they do.
  bool WaitRxCount(int16_t port, int32_t count, int64_t deadline_ms);

  // The event loop's waker fires when the transmit queue falls to `level`
  // bytes (0 after opening: when it runs empty); a waiter in the loop sets
  // the level it waits for and puts 0 back after.
  void SetTxWakeLevel(int16_t port, int32_t level);

  // While on, the program's thread moves the transmit queue of the open
  // port itself: ComWrite and the Wait* calls above hand it to the device
  // as the line takes it, instead of the I/O thread waking for every
  // refill. Only for a caller that waits in those calls whenever bytes
  // are queued (a blocking upload). Opening the port turns it off.
  void SetSendInWaits(int16_t port, bool on);

  // The most bytes a ComFlushTx may take back from the device beyond the
  // queue (its lead); 0 when the port is not open.
  int32_t TxFlushableLead(int16_t port);

  // Bytes queued for sending, like ComTxCount's `queued` but without
  // taking the sent count; -1 when the port is not open.
  int32_t TxQueued(int16_t port);

  // Whether the open port's DCD is the modem's carrier and a DTR drop
  // reaches the modem (Device::ReportsCarrier); false when not open. Where
  // it is not, a "NO CARRIER" line read through ComRead turns DCD off in
  // ComModemStatus until a "CONNECT" line or the next open.
  bool CarrierReported(int16_t port);

  // The errno of the last device failure (open, configure, lines); 0 if none.
  int LastErrno() const;
  // Bytes dropped since the port opened because the receive queue was full.
  int64_t RxOverruns() const;
  // The port that holds the slot, 0 when it is free.
  int16_t SlotPort() const;
  // False once the device reported the line gone (pty far end closed).
  bool LineAlive() const;

 private:
  bool Check(int16_t port, bool needs_open, int16_t& status);
  bool CheckSettings(int16_t speed, int16_t parity, int16_t stop_bits, int16_t data_bits,
                     int16_t& status) const;
  void ApplyLine(int16_t speed, int16_t parity, int16_t stop_bits, int16_t data_bits,
                 bool record_lines, int16_t& status);
  void CloseDevice();

  std::unique_ptr<DeviceFactory> devices_;
  platform::Clock& clock_;

  // The slot.
  int16_t slot_port_ = 0;
  bool open_ = false;
  bool opened_since_taken_ = false;
  int16_t speed_ = 2400, parity_ = 0, stop_bits_ = 1, data_bits_ = 8;
  int16_t pacing_tenths_ = 0;
  bool dtr_ = false, rts_ = false;
  ControlLines restore_lines_;
  ModemLines last_lines_;
  CarrierWords carrier_words_;
  int last_errno_ = 0;

  IoThread io_;
};

}  // namespace orderkit::serial
