#pragma once
// The background side of the serial port service: the two queues (one
// buffer allocated once, the receive ring first and the transmit ring
// after it), the counters, and the thread that moves bytes between the
// queues and the device. The program's thread calls the members; the
// thread itself touches only the queues, the counters and the line-alive
// flag, under one lock, and never waits for the program.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/unique_fd.h"
#include "serial/byte_ring.h"
#include "serial/device.h"

namespace orderkit::serial {

class IoThread {
 public:
  IoThread(platform::Clock& clock, int total_size, int rx_size);
  ~IoThread();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  // Woken (from the thread) when bytes arrive and when the transmit queue
  // falls to the wake level; may be null.
  void SetWaker(platform::Waker* waker) { waker_.store(waker); }
  // The transmit count at which the waker fires as the queue goes down
  // (0, the default: when it runs empty). A waiter in the event loop sets
  // the level it waits for, so the loop is not woken for every write.
  void SetTxWakeLevel(int level);
  // While on, the thread leaves the transmit queue to the program's thread:
  // its writes and its waits (WaitTx*, WaitRxCount) hand the queue to the
  // device as the device's lead has room, so a sender that blocks in those
  // waits is the one thread that wakes per refill. The program's thread
  // must then write or wait while bytes are queued. Off hands the queue
  // back. Reset turns it off.
  void SetWaiterSends(bool on);

  // Starts moving bytes on `device`; Stop ends the thread and hands the
  // device back (the caller restores its lines and closes it).
  void Start(std::unique_ptr<Device> device);
  std::unique_ptr<Device> Stop();
  // The running device, nullptr while stopped. The program's thread may
  // call its line and configuration members.
  Device* device() const { return device_.get(); }
  // Has the thread ask the device again what its held output waits for:
  // after the program's thread called a member that may leave some (a line
  // change or a purge the socket could not take yet).
  void Recheck() { Kick(); }

  // Empties both queues, clears the sent and overrun counts and pacing.
  void Reset();
  // Empties both queues.
  void EmptyQueues();
  // Makes the receive queue `rx_size` bytes and the transmit queue the
  // rest; empties both. The caller checks the sizes.
  void SetRxSize(int rx_size);
  int RxSize() const;
  int TxSize() const;

  // Appends all `n` bytes to the transmit queue, or nothing when they do
  // not fit (false). While the queue is empty and the device has room the
  // bytes go to the device at once, without a hand-off to the thread.
  bool Write(const uint8_t* data, int n);
  // Takes up to `max` received bytes, oldest first.
  std::string Read(int max);
  int RxCount() const;
  // Bytes sent since the previous call (then 0) and bytes still queued.
  void TxCount(int64_t& sent, int& queued);
  // The same without taking the sent count.
  void PeekTxCount(int64_t& sent, int& queued) const;
  void FlushTx();
  void FlushRx();
  // After each byte sent the thread waits this many PC clock ticks.
  void SetPacingTicks(uint8_t ticks);
  int64_t Overruns() const;
  // False once the device reported the line gone.
  bool Alive() const;

  // Block on the clock (no spinning) until the condition holds or the
  // clock reaches deadline_ms; true when it holds. One waiter at a time
  // (the program's thread). A line that is gone never drains.
  bool WaitTxQueuedAtMost(int level, int64_t deadline_ms);
  // The same, ending early (true) as soon as a received byte waits.
  bool WaitTxQueuedAtMostOrRx(int level, int64_t deadline_ms);
  bool WaitRxCount(int count, int64_t deadline_ms);

 private:
  void Run();
  // Sends what the device takes now, at most `room` bytes (-1: no limit);
  // false when the line is gone. `took_less`: the device took fewer bytes
  // than it was given.
  // `emptied`: the queue is empty after the bytes it took.
  bool Send(int64_t room, bool& took_less, bool& emptied);
  // The device reported the line gone (under no lock).
  void MarkGone(bool& hung);
  // After bytes left the queue (under mu_): wakes whoever waits for the
  // level the queue has now fallen to. True when the program is to be woken.
  bool TxFellLocked(int before);
  // The program's thread moves the transmit queue (SetWaiterSends), under mu_.
  bool WaiterSendsLocked() const {
    return waiter_sends_ && !handover_failed_ && pacing_ticks_ == 0;
  }
  // On the program's thread, under mu_: hands queued bytes to the device as
  // far as its lead has room. `retry_ms`: when the lead has room again
  // (kNoDeadline: no wait on the clock is due); `device_full`: the device
  // took nothing although its lead had room (wait for its readiness).
  void HandOverLocked(int64_t& retry_ms, bool& device_full);
  void Receive(const uint8_t* data, int n);
  void EmptyLocked();
  // Wakes the thread out of its poll.
  void Kick();
  void WakeProgram();
  // Wakes a WaitTx*/WaitRx* waiter whose condition now holds (under mu_).
  void SignalWaiterLocked();
  template <typename Done>
  bool WaitFor(int64_t deadline_ms, bool fails_when_gone, Done done);

  platform::Clock& clock_;
  std::atomic<platform::Waker*> waker_{nullptr};
  platform::UniqueFd wake_fd_;     // kicks the thread
  platform::UniqueFd changed_fd_;  // wakes a waiter of the program's thread

  mutable std::mutex mu_;
  std::vector<uint8_t> buf_;
  ByteRing rx_, tx_;
  uint64_t generation_ = 0;  // bumped whenever the transmit queue is emptied
  int64_t sent_ = 0;
  int64_t overruns_ = 0;
  uint8_t pacing_ticks_ = 0;
  int64_t next_send_ms_ = 0;
  bool alive_ = true;
  bool stop_ = false;
  bool writing_ = false;  // the thread has bytes of the queue in hand
  int tx_wake_level_ = 0;
  bool waiter_sends_ = false;
  // A write of the program's thread failed: the thread takes the queue
  // back and finds out what became of the line.
  bool handover_failed_ = false;
  // While the thread waits with an empty queue for the lead to have room:
  // the time it looks again (a write needs no kick); else kNoDeadline.
  int64_t wakes_by_ms_ = platform::kNoDeadline;
  // What the waiter waits for, -1 for nothing: the receive count it needs,
  // the transmit count it waits to fall to.
  int want_rx_ = -1;
  int want_tx_ = -1;

  std::unique_ptr<Device> device_;
  std::thread thread_;
};

}  // namespace orderkit::serial
