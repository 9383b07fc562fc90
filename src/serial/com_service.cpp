#include "serial/com_service.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "serial/unique_fd.h"

namespace orderkit::serial {

int32_t SpeedCodeToBaud(int16_t code) {
  switch (code) {
    case 50:
    case 75:
    case 110:
    case 134:
    case 150:
    case 300:
    case 600:
    case 1200:
    case 1800:
    case 2000:
    case 2400:
    case 4800:
    case 9600:
    case 14400:
    case 19200:
      return code;
    case -384:
      return 38400;
    case -576:
      return 57600;
    case -1152:
      return 115200;
    default:
      return 0;
  }
}

uint8_t PacingTicks(int16_t tenths) {
  // Half up, in integers: floor((tenths * 182 + 50) / 100).
  const long scaled = static_cast<long>(tenths) * 182 + 50;
  const long ticks = scaled >= 0 ? scaled / 100 : -((-scaled + 99) / 100);
  return static_cast<uint8_t>(ticks & 0xFF);
}

namespace {
// Milliseconds of a number of PC clock ticks.
int64_t TicksToMs(int ticks) { return static_cast<int64_t>(ticks) * 10000 / 182; }
constexpr int kChunk = 4096;
// While the line is gone, how often the I/O thread looks whether it came back.
constexpr int kHungRetryMs = 200;
// While paced bytes wait, how often the I/O thread looks at the clock (a
// manual clock cannot wake it).
constexpr int kPacingPollMs = 10;
}  // namespace

// The queues and the I/O thread. The queues are one buffer allocated once:
// the receive ring is buf[0, rx_size), the transmit ring the rest.
struct ComService::Io {
  explicit Io(platform::Clock& c) : clock(c), buf(kQueueTotal) {
    wake_fd.Reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  }
  ~Io() { Stop(); }

  platform::Clock& clock;
  std::atomic<platform::Waker*> waker{nullptr};
  UniqueFd wake_fd;

  std::mutex mu;
  std::condition_variable changed;  // tx drained, bytes received
  std::vector<uint8_t> buf;
  int rx_size = kQueueDefault;
  int rx_head = 0, rx_count = 0;
  int tx_head = 0, tx_count = 0;
  uint64_t generation = 0;  // bumped whenever the queues are emptied or resized
  int64_t sent = 0;
  int64_t overruns = 0;
  uint8_t pacing_ticks = 0;
  int64_t next_send_ms = 0;
  bool alive = true;
  bool stop = false;

  std::unique_ptr<Device> device;
  std::thread thread;

  int TxSize() const { return kQueueTotal - rx_size; }
  uint8_t* Tx() { return buf.data() + rx_size; }

  void EmptyLocked() {
    rx_head = rx_count = tx_head = tx_count = 0;
    ++generation;
    changed.notify_all();
  }

  void Kick() {
    const uint64_t one = 1;
    if (wake_fd.Valid()) {
      [[maybe_unused]] ssize_t n = ::write(wake_fd.Get(), &one, sizeof one);
    }
  }

  void WakeProgram() {
    if (platform::Waker* w = waker.load()) w->Wake();
  }

  void Start(std::unique_ptr<Device> dev) {
    device = std::move(dev);
    {
      std::lock_guard<std::mutex> lock(mu);
      stop = false;
      alive = true;
    }
    thread = std::thread([this] { Run(); });
  }

  // Stops the thread and hands the device back (the caller restores its lines).
  std::unique_ptr<Device> Stop() {
    if (thread.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mu);
        stop = true;
      }
      Kick();
      thread.join();
    }
    return std::move(device);
  }

  void Receive(const uint8_t* data, int n) {
    {
      std::lock_guard<std::mutex> lock(mu);
      const int take = std::min(n, rx_size - rx_count);
      for (int i = 0; i < take; ++i) {
        buf[(rx_head + rx_count + i) % rx_size] = data[i];
      }
      rx_count += take;
      overruns += n - take;
      alive = true;
      changed.notify_all();
    }
    WakeProgram();
  }

  // Sends what the line takes now. Returns false when the line is gone.
  bool Send() {
    uint8_t out[kChunk];
    int len = 0;
    uint64_t gen = 0;
    bool paced = false;
    {
      std::lock_guard<std::mutex> lock(mu);
      paced = pacing_ticks != 0;
      const int contiguous = std::min(tx_count, TxSize() - tx_head);
      len = std::min({contiguous, kChunk, paced ? 1 : kChunk});
      std::memcpy(out, Tx() + tx_head, len);
      gen = generation;
    }
    if (len == 0) return true;
    const ssize_t n = device->Write(out, len);
    if (n < 0) return n == -EAGAIN || n == -EINTR;
    bool drained = false;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (gen == generation && n > 0) {
        tx_head = (tx_head + static_cast<int>(n)) % TxSize();
        tx_count -= static_cast<int>(n);
        sent += n;
        if (paced) next_send_ms = clock.MonotonicMs() + TicksToMs(pacing_ticks);
        drained = tx_count == 0;
        if (drained) changed.notify_all();
      }
    }
    if (drained) WakeProgram();
    return true;
  }

  void Run() {
    uint8_t in[kChunk];
    bool hung = false;
    for (;;) {
      bool want_write = false;
      int timeout = -1;
      {
        std::lock_guard<std::mutex> lock(mu);
        if (stop) return;
        if (tx_count > 0) {
          if (pacing_ticks == 0) {
            want_write = true;
          } else {
            const int64_t now = clock.MonotonicMs();
            if (now >= next_send_ms) {
              want_write = true;
            } else {
              timeout = static_cast<int>(std::clamp<int64_t>(next_send_ms - now, 1, kPacingPollMs));
            }
          }
        }
      }
      if (hung) timeout = timeout < 0 ? kHungRetryMs : std::min(timeout, kHungRetryMs);
      pollfd fds[2] = {{wake_fd.Get(), POLLIN, 0}, {hung ? -1 : device->Fd(), POLLIN, 0}};
      if (want_write) fds[1].events |= POLLOUT;
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) return;
      if (fds[0].revents & POLLIN) {
        uint64_t v;
        [[maybe_unused]] ssize_t n = ::read(wake_fd.Get(), &v, sizeof v);
      }
      const bool try_read = hung ? ready == 0 : (fds[1].revents & (POLLIN | POLLHUP | POLLERR));
      if (try_read) {
        const ssize_t n = device->Read(in, sizeof in);
        if (n > 0) {
          hung = false;
          Receive(in, static_cast<int>(n));
        } else if (n == 0 || n == -EAGAIN || n == -EINTR) {
          // Nothing to read: a hung line without an error is back; an
          // end of file with a hang-up is a line that went away.
          hung = !hung && (fds[1].revents & (POLLHUP | POLLERR));
        } else {
          hung = true;
        }
        std::lock_guard<std::mutex> lock(mu);
        alive = !hung;
      }
      if (!hung && want_write && (fds[1].revents & POLLOUT)) {
        if (!Send()) {
          hung = true;
          std::lock_guard<std::mutex> lock(mu);
          alive = false;
        }
      }
    }
  }
};

ComService::ComService(std::unique_ptr<DeviceFactory> devices, platform::Clock& clock,
                       platform::Waker* waker)
    : devices_(std::move(devices)), clock_(clock), io_(std::make_unique<Io>(clock)) {
  io_->waker.store(waker);
}

ComService::~ComService() {
  if (open_) CloseDevice();
}

void ComService::SetWaker(platform::Waker* waker) { io_->waker.store(waker); }

bool ComService::Check(int16_t port, bool needs_open, int16_t& status) {
  if (port < 1 || port > 16) {
    status = kComBadPort;
    return false;
  }
  if (slot_port_ == 0) {
    slot_port_ = port;
    open_ = false;
    opened_since_taken_ = false;
    dtr_ = rts_ = false;
    pacing_tenths_ = 0;
  } else if (slot_port_ != port) {
    status = kComSlotTaken;
    return false;
  }
  if (!open_) {
    if (const int err = devices_->Probe(port, false); err != 0) {
      last_errno_ = err;
      status = kComNoPort;
      return false;
    }
  }
  if (needs_open && !open_) {
    status = kComNotOpen;
    return false;
  }
  return true;
}

bool ComService::CheckSettings(int16_t speed, int16_t parity, int16_t stop_bits, int16_t data_bits,
                               int16_t& status) const {
  if (SpeedCodeToBaud(speed) == 0) {
    status = kComBadSpeed;
  } else if (parity < 0 || parity > 4) {
    status = kComBadParity;
  } else if (stop_bits != 1 && stop_bits != 2) {
    status = kComBadStopBits;
  } else if (data_bits < 5 || data_bits > 8) {
    status = kComBadDataBits;
  } else {
    return true;
  }
  return false;
}

void ComService::ApplyLine(int16_t speed, int16_t parity, int16_t stop_bits, int16_t data_bits,
                           bool record_lines, int16_t& status) {
  const LineSettings settings{SpeedCodeToBaud(speed), parity, stop_bits, data_bits};
  const bool fresh = !open_;
  std::unique_ptr<Device> opened;
  Device* dev = io_->device.get();
  if (fresh) {
    int err = 0;
    opened = devices_->Open(slot_port_, err);
    if (!opened) {
      last_errno_ = err != 0 ? err : ENODEV;
      status = kComNoPort;
      return;
    }
    dev = opened.get();
    if (record_lines) {
      ControlLines before;
      if (const int err2 = dev->GetControlLines(before); err2 != 0) last_errno_ = err2;
      restore_lines_ = before;
    }
  }
  if (const int err = dev->Configure(settings); err != 0) {
    last_errno_ = err;
    if (!fresh) {
      // Put the settings in force back; the port stays as it was.
      dev->Configure({SpeedCodeToBaud(speed_), parity_, stop_bits_, data_bits_});
    }
    status = kComNoPort;
    return;
  }
  speed_ = speed;
  parity_ = parity;
  stop_bits_ = stop_bits;
  data_bits_ = data_bits;
  pacing_tenths_ = 0;
  if (int err = dev->SetDtr(true); err != 0) last_errno_ = err;
  if (int err = dev->SetRts(true); err != 0) last_errno_ = err;
  dtr_ = rts_ = true;
  dev->FlushBuffers();
  {
    std::lock_guard<std::mutex> lock(io_->mu);
    io_->EmptyLocked();
    io_->sent = 0;
    io_->overruns = 0;
    io_->pacing_ticks = 0;
    io_->next_send_ms = 0;
  }
  ModemLines lines;
  if (dev->GetModemLines(lines) == 0) last_lines_ = lines;
  if (fresh) {
    io_->Start(std::move(opened));
    open_ = true;
    opened_since_taken_ = true;
  }
  status = kComOk;
}

void ComService::ComOpen(int16_t port, int16_t speed, int16_t parity, int16_t stop_bits,
                         int16_t data_bits, int16_t& status) {
  if (!Check(port, false, status)) return;
  if (!CheckSettings(speed, parity, stop_bits, data_bits, status)) return;
  ApplyLine(speed, parity, stop_bits, data_bits, /*record_lines=*/!open_, status);
}

void ComService::ComSetLine(int16_t port, int16_t speed, int16_t parity, int16_t stop_bits,
                            int16_t data_bits, int16_t& status) {
  if (!Check(port, true, status)) return;
  if (!CheckSettings(speed, parity, stop_bits, data_bits, status)) return;
  ApplyLine(speed, parity, stop_bits, data_bits, /*record_lines=*/false, status);
}

void ComService::CloseDevice() {
  std::unique_ptr<Device> dev = io_->Stop();
  if (dev) {
    if (int err = dev->SetDtr(restore_lines_.dtr); err != 0) last_errno_ = err;
    if (int err = dev->SetRts(restore_lines_.rts); err != 0) last_errno_ = err;
  }
  dtr_ = restore_lines_.dtr;
  rts_ = restore_lines_.rts;
  dev.reset();
  std::lock_guard<std::mutex> lock(io_->mu);
  io_->EmptyLocked();
  open_ = false;
}

void ComService::ComClose(int16_t port, int16_t& status) {
  if (!Check(port, true, status)) return;
  CloseDevice();
  status = kComOk;
}

void ComService::ComRelease(int16_t port, int16_t& status) {
  // No existence check: a port whose device is missing must still be able
  // to give up the slot, or it would hold it for good.
  if (port < 1 || port > 16) {
    status = kComBadPort;
    return;
  }
  if (slot_port_ != 0 && slot_port_ != port) {
    status = kComSlotTaken;
    return;
  }
  if (open_) {
    status = kComStillOpen;
    return;
  }
  slot_port_ = 0;
  opened_since_taken_ = false;
  status = kComOk;
}

void ComService::ComRaiseDTR(int16_t port, int16_t& status) {
  if (!Check(port, false, status)) return;
  if (!opened_since_taken_) {
    status = kComNeverOpened;
    return;
  }
  if (open_) {
    if (int err = io_->device->SetDtr(true); err != 0) last_errno_ = err;
  }
  dtr_ = true;
  status = kComOk;
}

void ComService::ComDropDTR(int16_t port, int16_t& status) {
  if (!Check(port, false, status)) return;
  if (!opened_since_taken_) {
    status = kComNeverOpened;
    return;
  }
  if (open_) {
    if (int err = io_->device->SetDtr(false); err != 0) last_errno_ = err;
  }
  dtr_ = false;
  status = kComOk;
}

void ComService::ComWrite(int16_t port, const std::string& text, int16_t& status) {
  if (!Check(port, true, status)) return;
  if (text.empty()) {
    status = kComOk;
    return;
  }
  bool was_empty = false;
  {
    std::lock_guard<std::mutex> lock(io_->mu);
    const int tx_size = io_->TxSize();
    if (text.size() > static_cast<size_t>(tx_size - io_->tx_count)) {
      status = kComTxFull;
      return;
    }
    was_empty = io_->tx_count == 0;
    uint8_t* tx = io_->Tx();
    int pos = (io_->tx_head + io_->tx_count) % tx_size;
    for (unsigned char c : text) {
      tx[pos] = c;
      if (++pos == tx_size) pos = 0;
    }
    io_->tx_count += static_cast<int>(text.size());
  }
  if (was_empty) io_->Kick();
  status = kComOk;
}

std::string ComService::ComRead(int16_t port, int16_t max_count, int16_t& status) {
  std::string out;
  if (!Check(port, true, status)) return out;
  status = kComOk;
  if (max_count <= 0) return out;
  std::lock_guard<std::mutex> lock(io_->mu);
  const int n = std::min({static_cast<int>(max_count), io_->rx_count, kMaxReadCount});
  out.resize(n);
  for (int i = 0; i < n; ++i) {
    out[i] = static_cast<char>(io_->buf[(io_->rx_head + i) % io_->rx_size]);
  }
  io_->rx_head = (io_->rx_head + n) % io_->rx_size;
  io_->rx_count -= n;
  return out;
}

void ComService::ComRxCount(int16_t port, int16_t& count, int16_t& status) {
  if (!Check(port, true, status)) return;
  std::lock_guard<std::mutex> lock(io_->mu);
  count = static_cast<int16_t>(io_->rx_count);
  status = kComOk;
}

void ComService::ComTxCount(int16_t port, int32_t& sent, int16_t& queued, int16_t& status) {
  if (!Check(port, true, status)) return;
  std::lock_guard<std::mutex> lock(io_->mu);
  sent = static_cast<int32_t>(std::min<int64_t>(io_->sent, INT32_MAX));
  io_->sent = 0;
  queued = static_cast<int16_t>(io_->tx_count);
  status = kComOk;
}

void ComService::ComModemStatus(int16_t port, int16_t& dcd, int16_t& ri, int16_t& dsr, int16_t& cts,
                                int16_t& dcd_changed, int16_t& ri_ended, int16_t& dsr_changed,
                                int16_t& cts_changed, int16_t& status) {
  if (!Check(port, true, status)) return;
  // A line that is gone (device unplugged, far end of a pty closed) has no
  // modem on it: all lines off, so carrier loss is seen even where the
  // lines are looped back or can no longer be read.
  ModemLines now;
  if (LineAlive()) {
    if (int err = io_->device->GetModemLines(now); err != 0) {
      last_errno_ = err;
      now = ModemLines{};
    }
  }
  dcd = now.dcd;
  ri = now.ri;
  dsr = now.dsr;
  cts = now.cts;
  dcd_changed = now.dcd != last_lines_.dcd;
  ri_ended = last_lines_.ri && !now.ri;
  dsr_changed = now.dsr != last_lines_.dsr;
  cts_changed = now.cts != last_lines_.cts;
  last_lines_ = now;
  status = kComOk;
}

void ComService::ComGetLine(int16_t port, int16_t& speed, int16_t& parity, int16_t& stop_bits,
                            int16_t& data_bits, int16_t& status) {
  if (!Check(port, true, status)) return;
  speed = speed_;
  parity = parity_;
  stop_bits = stop_bits_;
  data_bits = data_bits_;
  status = kComOk;
}

void ComService::ComSetPacing(int16_t port, int16_t tenths, int16_t& status) {
  if (!Check(port, false, status)) return;
  pacing_tenths_ = tenths;
  {
    std::lock_guard<std::mutex> lock(io_->mu);
    io_->pacing_ticks = PacingTicks(tenths);
  }
  io_->Kick();
  status = kComOk;
}

void ComService::ComGetPacing(int16_t port, int16_t& tenths, int16_t& status) {
  if (!Check(port, true, status)) return;
  tenths = pacing_tenths_;
  status = kComOk;
}

void ComService::ComCheck(int16_t port, int16_t& status) {
  if (!Check(port, false, status)) return;
  if (!open_) {
    if (const int err = devices_->Probe(port, true); err != 0) {
      last_errno_ = err;
      status = kComNoPort;
      return;
    }
  }
  status = kComOk;
}

void ComService::ComGetBuffers(int16_t port, int16_t& rx_size, int16_t& tx_size, int16_t& status) {
  if (!Check(port, false, status)) return;
  std::lock_guard<std::mutex> lock(io_->mu);
  rx_size = static_cast<int16_t>(io_->rx_size);
  tx_size = static_cast<int16_t>(io_->TxSize());
  status = kComOk;
}

void ComService::ComSetRxBuffer(int16_t port, int16_t rx_size, int16_t& status) {
  if (!Check(port, false, status)) return;
  if (rx_size < kQueueMinimum || kQueueTotal - rx_size < kQueueMinimum) {
    status = kComBadBuffers;
    return;
  }
  std::lock_guard<std::mutex> lock(io_->mu);
  io_->rx_size = rx_size;
  io_->EmptyLocked();
  status = kComOk;
}

void ComService::ComFlushTx(int16_t port, int16_t& status) {
  if (!Check(port, true, status)) return;
  io_->device->FlushOutput();
  std::lock_guard<std::mutex> lock(io_->mu);
  io_->tx_head = io_->tx_count = 0;
  ++io_->generation;
  io_->changed.notify_all();
  status = kComOk;
}

void ComService::ComFlushRx(int16_t port, int16_t& status) {
  if (!Check(port, true, status)) return;
  io_->device->FlushInput();
  std::lock_guard<std::mutex> lock(io_->mu);
  io_->rx_head = io_->rx_count = 0;
  status = kComOk;
}

int16_t ComService::ComRxTranslating(int16_t port, int16_t& /*status*/) {
  int16_t check = kComOk;
  return Check(port, true, check) ? 0 : check;
}

int16_t ComService::ComTxTranslating(int16_t port, int16_t& /*status*/) {
  int16_t check = kComOk;
  return Check(port, true, check) ? 0 : check;
}

void ComService::ComSuspendRxTranslation(int16_t port, int16_t& status) {
  if (Check(port, true, status)) status = kComOk;
}
void ComService::ComSuspendTxTranslation(int16_t port, int16_t& status) {
  if (Check(port, true, status)) status = kComOk;
}
void ComService::ComResumeRxTranslation(int16_t port, int16_t& status) {
  if (Check(port, true, status)) status = kComOk;
}
void ComService::ComResumeTxTranslation(int16_t port, int16_t& status) {
  if (Check(port, true, status)) status = kComOk;
}

bool ComService::WaitFor(int16_t port, int64_t deadline_ms, bool tx_drained, int32_t rx_count) {
  int16_t status = kComOk;
  if (!Check(port, true, status)) return false;
  auto done = [&] { return tx_drained ? io_->tx_count == 0 : io_->rx_count >= rx_count; };
  const int64_t span = deadline_ms - clock_.MonotonicMs();
  const auto real_start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(io_->mu);
  while (!done()) {
    if (tx_drained && !io_->alive) return false;  // a line that is gone never drains
    const int64_t left = deadline_ms - clock_.MonotonicMs();
    const int64_t real_elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - real_start)
                                     .count();
    if (left <= 0 || real_elapsed >= span) return false;
    // Re-read the clock now and then: a manual clock cannot wake us.
    const int64_t step = std::min<int64_t>({left, span - real_elapsed, 50});
    io_->changed.wait_for(lock, std::chrono::milliseconds(step));
  }
  return true;
}

bool ComService::WaitTxDrained(int16_t port, int64_t deadline_ms) {
  return WaitFor(port, deadline_ms, true, 0);
}

bool ComService::WaitRxCount(int16_t port, int32_t count, int64_t deadline_ms) {
  return WaitFor(port, deadline_ms, false, count);
}

int ComService::LastErrno() const { return last_errno_; }

int64_t ComService::RxOverruns() const {
  std::lock_guard<std::mutex> lock(io_->mu);
  return io_->overruns;
}

int16_t ComService::SlotPort() const { return slot_port_; }

bool ComService::LineAlive() const {
  std::lock_guard<std::mutex> lock(io_->mu);
  return io_->alive;
}

}  // namespace orderkit::serial
