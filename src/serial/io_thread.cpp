#include "serial/io_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orderkit::serial {

namespace {
constexpr int kChunk = 4096;  // bytes read from the device at a time
// Bytes handed to the device at a time: the whole queue, so one write
// refills a long lead on a fast line.
constexpr int kWriteChunk = 16384;
// While the line is gone, how often the thread looks whether it came back
// (real time: a device comes back by itself, not on the program's clock).
constexpr int kHungRetryMs = 200;

// Milliseconds of a number of PC clock ticks.
int64_t TicksToMs(int ticks) { return static_cast<int64_t>(ticks) * 10000 / 182; }

void DrainEventFd(int fd) {
  uint64_t v = 0;
  [[maybe_unused]] ssize_t n = ::read(fd, &v, sizeof v);
}

void SignalEventFd(int fd) {
  const uint64_t one = 1;
  if (fd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
  }
}
}  // namespace

IoThread::IoThread(platform::Clock& clock, int total_size, int rx_size)
    : clock_(clock),
      wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      changed_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      buf_(total_size) {
  SetRxSize(rx_size);
}

IoThread::~IoThread() { Stop(); }

void IoThread::Start(std::unique_ptr<Device> device) {
  device_ = std::move(device);
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = false;
    alive_ = true;
  }
  thread_ = std::thread([this] { Run(); });
}

std::unique_ptr<Device> IoThread::Stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    Kick();
    thread_.join();
  }
  return std::move(device_);
}

void IoThread::EmptyLocked() {
  rx_.Clear();
  tx_.Clear();
  ++generation_;
}

void IoThread::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  EmptyLocked();
  sent_ = 0;
  overruns_ = 0;
  pacing_ticks_ = 0;
  next_send_ms_ = 0;
  tx_wake_level_ = 0;
  waiter_sends_ = false;
}

void IoThread::EmptyQueues() {
  std::lock_guard<std::mutex> lock(mu_);
  EmptyLocked();
}

void IoThread::SetRxSize(int rx_size) {
  std::lock_guard<std::mutex> lock(mu_);
  const int total = static_cast<int>(buf_.size());
  rx_.Reset(buf_.data(), rx_size);
  tx_.Reset(buf_.data() + rx_size, total - rx_size);
  ++generation_;
}

int IoThread::RxSize() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rx_.Size();
}

int IoThread::TxSize() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tx_.Size();
}

bool IoThread::Write(const uint8_t* data, int n) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (n > tx_.Free()) return false;
    if (!tx_.Empty()) {
      tx_.Push(data, n);
      return true;
    }
    // Straight to the device when nothing waits before these bytes and the
    // device has room; the thread takes only what is left.
    bool held = false;
    if (device_ && !writing_ && alive_ && pacing_ticks_ == 0 && thread_.joinable()) {
      int64_t retry_ms = 0;
      const int64_t room = device_->WriteRoom(clock_.MonotonicMs(), retry_ms, n);
      const int take = room < 0 ? n : static_cast<int>(std::min<int64_t>(room, n));
      if (take > 0) {
        const ssize_t sent = device_->Write(data, static_cast<size_t>(take));
        if (sent > 0) {
          sent_ += sent;
          data += sent;
          n -= static_cast<int>(sent);
        }
        // Bytes it took but could not hand on yet: the thread finishes them.
        held = device_->HeldOutputEvents() != 0;
      }
    }
    if (n == 0) {
      if (held) Kick();
      return true;
    }
    tx_.Push(data, n);
    // The program's next wait hands them over; a thread that waits for the
    // lead's refill takes them then anyway.
    if (!held && (WaiterSendsLocked() || wakes_by_ms_ != platform::kNoDeadline)) return true;
  }
  Kick();
  return true;
}

void IoThread::SetWaiterSends(bool on) {
  bool kick = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    waiter_sends_ = on;
    handover_failed_ = false;
    kick = !on && !tx_.Empty();
  }
  if (kick) Kick();
}

void IoThread::HandOverLocked(int64_t& retry_ms, bool& device_full) {
  retry_ms = platform::kNoDeadline;
  device_full = false;
  if (!WaiterSendsLocked() || !device_ || writing_ || !alive_ || !thread_.joinable()) return;
  bool wake = false, kick = false;
  while (!tx_.Empty() && device_->HeldOutputEvents() == 0) {
    int64_t retry = platform::kNoDeadline;
    const int64_t room = device_->WriteRoom(clock_.MonotonicMs(), retry);
    if (room == 0) {
      retry_ms = retry;
      break;
    }
    uint8_t out[kWriteChunk];
    const int len = tx_.Peek(
        out, room < 0 ? kWriteChunk : static_cast<int>(std::min<int64_t>(room, kWriteChunk)));
    const ssize_t n = device_->Write(out, static_cast<size_t>(len));
    if (n > 0) {
      const int before = tx_.Count();
      tx_.Drop(static_cast<int>(n));
      sent_ += n;
      wake = wake || (before > tx_wake_level_ && tx_.Count() <= tx_wake_level_);
    }
    if (device_->HeldOutputEvents() != 0) kick = true;
    if (n < 0) {
      handover_failed_ = true;
      kick = true;
    }
    // A device that took part of them says when it has room again (the
    // next round); one that took none is waited for.
    if (n <= 0) {
      device_full = n == 0;
      break;
    }
  }
  if (kick) Kick();
  if (wake) WakeProgram();
}

void IoThread::SetTxWakeLevel(int level) {
  std::lock_guard<std::mutex> lock(mu_);
  tx_wake_level_ = std::max(level, 0);
}

std::string IoThread::Read(int max) {
  std::lock_guard<std::mutex> lock(mu_);
  std::string out(static_cast<size_t>(std::clamp(max, 0, rx_.Count())), '\0');
  rx_.Pop(reinterpret_cast<uint8_t*>(out.data()), static_cast<int>(out.size()));
  return out;
}

int IoThread::RxCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rx_.Count();
}

void IoThread::TxCount(int64_t& sent, int& queued) {
  std::lock_guard<std::mutex> lock(mu_);
  sent = sent_;
  sent_ = 0;
  queued = tx_.Count();
}

void IoThread::PeekTxCount(int64_t& sent, int& queued) const {
  std::lock_guard<std::mutex> lock(mu_);
  sent = sent_;
  queued = tx_.Count();
}

void IoThread::FlushTx() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    tx_.Clear();
    ++generation_;
  }
}

void IoThread::FlushRx() {
  std::lock_guard<std::mutex> lock(mu_);
  rx_.Clear();
}

void IoThread::SetPacingTicks(uint8_t ticks) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    pacing_ticks_ = ticks;
  }
  Kick();
}

int64_t IoThread::Overruns() const {
  std::lock_guard<std::mutex> lock(mu_);
  return overruns_;
}

bool IoThread::Alive() const {
  std::lock_guard<std::mutex> lock(mu_);
  return alive_;
}

void IoThread::Kick() { SignalEventFd(wake_fd_.Get()); }

void IoThread::WakeProgram() {
  if (platform::Waker* w = waker_.load()) w->Wake();
}

void IoThread::SignalWaiterLocked() {
  const bool rx_ready = want_rx_ >= 0 && rx_.Count() >= want_rx_;
  const bool tx_ready = want_tx_ >= 0 && (tx_.Count() <= want_tx_ || !alive_);
  if (!rx_ready && !tx_ready) return;
  want_rx_ = -1;
  want_tx_ = -1;
  SignalEventFd(changed_fd_.Get());
}

template <typename Done>
bool IoThread::WaitFor(int64_t deadline_ms, bool fails_when_gone, Done done) {
  for (;;) {
    int64_t until = deadline_ms;
    int device_fd = -1;
    {
      std::lock_guard<std::mutex> lock(mu_);
      int64_t retry_ms = platform::kNoDeadline;
      bool device_full = false;
      HandOverLocked(retry_ms, device_full);
      if (done()) return true;
      if (fails_when_gone && !alive_) return false;
      // The next hand-over is due when the lead has room again, or when a
      // device that took nothing can take more.
      until = std::min(until, retry_ms);
      if (device_full) device_fd = device_->Fd();
    }
    pollfd fds[2] = {{changed_fd_.Get(), POLLIN, 0}, {device_fd, POLLOUT, 0}};
    const int ready = clock_.PollUntil(fds, 2, until);
    if (ready < 0 && errno == EINTR) continue;
    if (fds[0].revents & POLLIN) DrainEventFd(changed_fd_.Get());
    if (ready == 0 && until < deadline_ms) continue;
    if (ready <= 0) {
      std::lock_guard<std::mutex> lock(mu_);
      want_rx_ = -1;
      want_tx_ = -1;
      return done();
    }
  }
}

bool IoThread::WaitTxQueuedAtMost(int level, int64_t deadline_ms) {
  return WaitFor(deadline_ms, true, [this, level] {
    const bool done = tx_.Count() <= level;
    want_tx_ = done ? -1 : level;
    return done;
  });
}

bool IoThread::WaitTxQueuedAtMostOrRx(int level, int64_t deadline_ms) {
  return WaitFor(deadline_ms, true, [this, level] {
    const bool done = tx_.Count() <= level || rx_.Count() > 0;
    want_tx_ = done ? -1 : level;
    want_rx_ = done ? -1 : 1;
    return done;
  });
}

bool IoThread::WaitRxCount(int count, int64_t deadline_ms) {
  return WaitFor(deadline_ms, false, [this, count] {
    const bool done = rx_.Count() >= count;
    want_rx_ = done ? -1 : count;
    return done;
  });
}

void IoThread::Receive(const uint8_t* data, int n) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    const int take = rx_.Push(data, n);
    overruns_ += n - take;
    alive_ = true;
    SignalWaiterLocked();
  }
  WakeProgram();
}

bool IoThread::TxFellLocked(int before) {
  SignalWaiterLocked();
  return before > tx_wake_level_ && tx_.Count() <= tx_wake_level_;
}

bool IoThread::Send(int64_t room, bool& took_less, bool& emptied) {
  uint8_t out[kWriteChunk];
  int len = 0;
  uint64_t gen = 0;
  bool paced = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    paced = pacing_ticks_ != 0;
    int want = paced ? 1 : kWriteChunk;
    if (room >= 0) want = static_cast<int>(std::min<int64_t>(want, room));
    // The program's thread took the queue over since the room was asked.
    if (WaiterSendsLocked()) want = 0;
    len = tx_.Peek(out, want);
    gen = generation_;
    writing_ = len > 0;
  }
  took_less = false;
  emptied = false;
  if (len == 0) return true;
  // The pause after a paced byte runs from the moment it was handed over.
  const int64_t handed_ms = paced ? clock_.MonotonicMs() : 0;
  const ssize_t n = device_->Write(out, static_cast<size_t>(len));
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    writing_ = false;
    // A waiter that took the queue over while these were in hand goes on.
    if (WaiterSendsLocked()) SignalEventFd(changed_fd_.Get());
    if (gen == generation_ && n > 0) {
      const int before = tx_.Count();
      tx_.Drop(static_cast<int>(n));
      sent_ += n;
      if (paced) next_send_ms_ = handed_ms + TicksToMs(pacing_ticks_);
      wake = TxFellLocked(before);
      emptied = tx_.Empty();
    }
  }
  if (wake) WakeProgram();
  took_less = n < len;
  if (n < 0) return n == -EAGAIN || n == -EINTR;
  return true;
}

void IoThread::MarkGone(bool& hung) {
  hung = true;
  std::lock_guard<std::mutex> lock(mu_);
  alive_ = false;
  SignalWaiterLocked();
}

void IoThread::Run() {
  uint8_t in[kChunk];
  bool hung = false;
  bool device_full = false;  // the last write took less than it was given
  bool emptied = false;      // the queue ran empty with the last write
  bool read_dry = false;     // a read for held bytes found none
  for (;;) {
    bool want_write = false;
    int waiting = 0;
    int64_t until = platform::kNoDeadline;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) return;
      wakes_by_ms_ = platform::kNoDeadline;
      if (WaiterSendsLocked()) {
        emptied = false;  // the program's thread moves the queue
      } else if (!tx_.Empty()) {
        if (pacing_ticks_ == 0 || clock_.MonotonicMs() >= next_send_ms_) {
          want_write = true;
          waiting = tx_.Count();
        } else {
          until = next_send_ms_;
        }
      } else if (emptied && !hung && pacing_ticks_ == 0) {
        // The queue ran empty while the lead is full: wait for the lead's
        // next refill, so that bytes written meanwhile need no kick (the
        // uploader tops the queue up just after it ran empty). Asked under
        // the lock, as Write asks.
        emptied = false;
        int64_t retry_ms = platform::kNoDeadline;
        if (device_->WriteRoom(clock_.MonotonicMs(), retry_ms) == 0) {
          until = retry_ms;
          wakes_by_ms_ = retry_ms;
        }
      }
    }
    // The device takes only a short lead; past it, wait on the clock until
    // the line has carried part of it away.
    int64_t room = -1;
    if (want_write && !hung) {
      int64_t retry_ms = platform::kNoDeadline;
      room = device_->WriteRoom(clock_.MonotonicMs(), retry_ms, waiting);
      if (room == 0) {
        want_write = false;
        until = retry_ms;
      }
    }
    // A device that gave room for a refill takes it without a poll first;
    // the poll that follows (room is spent, or the queue is empty) sees
    // input and kicks. Only a device that took less is waited for.
    if (want_write && !hung && room > 0 && !device_full) {
      if (!Send(room, device_full, emptied)) MarkGone(hung);
      continue;
    }
    // Bytes the device holds that its descriptor will not announce are read
    // without waiting; a read that found none after all waits as usual, so
    // a device that is wrong about them costs no spin.
    const bool buffered = !hung && !read_dry && device_->HasBuffered();
    // Output the device holds waits for its own readiness, not the queue's.
    const short held = hung ? 0 : device_->HeldOutputEvents();
    pollfd fds[2] = {{wake_fd_.Get(), POLLIN, 0}, {hung ? -1 : device_->Fd(), POLLIN, 0}};
    if (want_write && held == 0) fds[1].events |= POLLOUT;
    fds[1].events |= held;
    const int ready = hung       ? ::poll(fds, 2, kHungRetryMs)
                      : buffered ? ::poll(fds, 2, 0)
                                 : clock_.PollUntil(fds, 2, until);
    if (ready < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) DrainEventFd(wake_fd_.Get());
    if (held != 0 && (fds[1].revents & (held | POLLHUP | POLLERR))) {
      if (device_->SendHeld() < 0) MarkGone(hung);
      // A waiter that hands the queue over waits for the held bytes to go.
      std::lock_guard<std::mutex> lock(mu_);
      if (WaiterSendsLocked()) SignalEventFd(changed_fd_.Get());
    }
    const bool announced = fds[1].revents & (POLLIN | POLLHUP | POLLERR);
    const bool try_read = hung ? ready == 0 : buffered || announced;
    if (try_read) {
      const ssize_t n = device_->Read(in, sizeof in);
      read_dry = n <= 0 && !hung && !announced;
      if (n > 0) {
        hung = false;
        Receive(in, static_cast<int>(n));
      } else if (n == 0 || n == -EAGAIN || n == -EINTR) {
        // Nothing to read: a hung line without an error is back; an end of
        // file with a hang-up is a line that went away.
        hung = !hung && (fds[1].revents & (POLLHUP | POLLERR));
      } else {
        hung = true;
      }
      std::lock_guard<std::mutex> lock(mu_);
      alive_ = !hung;
      SignalWaiterLocked();
    }
    if (!hung && want_write && (fds[1].revents & POLLOUT)) {
      if (!Send(room, device_full, emptied)) MarkGone(hung);
    }
  }
}

}  // namespace orderkit::serial
