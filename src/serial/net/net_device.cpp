#include "serial/net/net_device.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "serial/line_pacer.h"

namespace orderkit::serial {

namespace {

constexpr size_t kReadChunk = 4096;
// Most wire bytes kept for a peer that does not read them (our answers to
// its negotiation, commands): past this it is flooding us or stuck, and
// the connection is ended rather than the memory.
constexpr size_t kMaxPending = 64 * 1024;
// Most Telnet negotiation taken in a row without one byte of the line: a
// real server says a few bytes at a line change; one that says nothing but
// negotiation (an IAC NOP flood) would keep us busy for as long as it likes.
constexpr size_t kMaxTalkOnly = 64 * 1024;

class NetDevice final : public Device {
 public:
  explicit NetDevice(NetConnection c)
      : stream_(c.stream ? std::move(c.stream) : MakePlainStream(std::move(c.fd))),
        codec_(std::move(c.codec)),
        early_(std::move(c.data)) {}

  ~NetDevice() override {
    std::lock_guard<std::mutex> lock(mu_);
    FlushPendingLocked();
    // Say goodbye in order (a FIN, over TLS its close notice first), and
    // read what is still there, so what we sent last (DTR off) is not
    // thrown away by a reset.
    if (!lost_) stream_->CloseSend();
    stream_->DiscardInput();
  }

  int Fd() const override { return stream_->Fd(); }

  int Configure(const LineSettings& s) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (lost_) return EIO;
    // Nothing reports what the server still holds: the bytes handed over
    // are paced to the line's speed, as on a pseudo-terminal.
    pacer_.SetLine(s.baud, 1 + s.data_bits + (s.parity != 0 ? 1 : 0) + s.stop_bits);
    if (!codec_) return 0;
    // Parity codes of the server are ours plus one (1 none ... 5 space).
    std::string out =
        TelnetCodec::ComPortCommand(comport::kSetBaudRate,
                                    TelnetCodec::BaudValue(static_cast<uint32_t>(s.baud))) +
        TelnetCodec::ComPortCommand(comport::kSetDataSize, static_cast<uint8_t>(s.data_bits)) +
        TelnetCodec::ComPortCommand(comport::kSetParity, static_cast<uint8_t>(s.parity + 1)) +
        TelnetCodec::ComPortCommand(comport::kSetStopSize, static_cast<uint8_t>(s.stop_bits)) +
        TelnetCodec::ComPortCommand(comport::kSetControl, comport::kNoFlowControlOut) +
        TelnetCodec::ComPortCommand(comport::kSetControl, comport::kNoFlowControlIn);
    return SendLocked(out) ? 0 : EIO;
  }

  ssize_t Read(uint8_t* buf, size_t size) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!early_.empty()) {
      const size_t n = std::min(size, early_.size());
      std::memcpy(buf, early_.data(), n);
      early_.erase(0, n);
      return static_cast<ssize_t>(n);
    }
    if (lost_) return -EIO;
    FlushPendingLocked();
    // Negotiation alone gives no line bytes: read on while the stream holds
    // more, so a read that returns nothing leaves nothing held (the I/O
    // thread then waits on Fd()). talk_only_ bounds the loop.
    for (;;) {
      uint8_t raw[kReadChunk];
      const size_t want = std::min(size, sizeof raw);
      ssize_t n = stream_->Recv(raw, want);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
      if (n <= 0) return LoseLocked();
      // What the stream holds already decoded (TLS) is taken now: its Fd()
      // will not poll readable for it.
      while (static_cast<size_t>(n) < want && stream_->Pending()) {
        const ssize_t more = stream_->Recv(raw + n, want - static_cast<size_t>(n));
        if (more <= 0) break;
        n += more;
      }
      if (!codec_) {
        std::memcpy(buf, raw, static_cast<size_t>(n));
        return n;
      }
      std::string data, replies;
      BufferByteSource in(raw, static_cast<size_t>(n));
      const platform::Outcome decoded = codec_->Decode(in, data, replies);
      talk_only_ = data.empty() ? talk_only_ + static_cast<size_t>(n) : 0;
      if (talk_only_ > kMaxTalkOnly) return LoseLocked();
      if (!replies.empty()) SendLocked(replies);
      // Decoded data is never longer than what was read, so it fits.
      std::memcpy(buf, data.data(), data.size());
      if (!decoded || codec_->com_port() == TelnetCodec::ComPort::kRefused) {
        LoseLocked();
        if (data.empty()) return -EIO;
      }
      if (!data.empty() || lost_ || !stream_->Pending()) return static_cast<ssize_t>(data.size());
    }
  }

  ssize_t Write(const uint8_t* buf, size_t size) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (lost_) return -EIO;
    if (!FlushPendingLocked()) return lost_ ? -EIO : 0;
    if (!codec_) {
      const ssize_t n = stream_->Send(buf, size);
      if (n >= 0) {
        pacer_.Sent(n, room_asked_ms_);
        return n;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
      return LoseLocked();
    }
    std::string wire;
    TelnetCodec::EscapeData(buf, size, wire);
    const ssize_t n = stream_->Send(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
      return LoseLocked();
    }
    // Count the bytes whose wire form went out whole; a doubled IAC cut in
    // two keeps its second half for the next send.
    size_t consumed = 0, pos = 0;
    const auto sent = static_cast<size_t>(n);
    while (consumed < size && pos < sent) {
      const size_t width = buf[consumed] == telnet::kIac ? 2 : 1;
      if (pos + width > sent) {
        pending_.insert(pending_.begin(), static_cast<char>(telnet::kIac));
        pos = sent;
        ++consumed;
        break;
      }
      pos += width;
      ++consumed;
    }
    // The line carries the data bytes, not their doubled wire form.
    pacer_.Sent(static_cast<int64_t>(consumed), room_asked_ms_);
    return static_cast<ssize_t>(consumed);
  }

  bool HasBuffered() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return !early_.empty() || (!lost_ && stream_->Pending());
  }

  short HeldOutputEvents() const override {
    std::lock_guard<std::mutex> lock(mu_);
    if (lost_) return 0;
    if (const short events = stream_->FlushEvents()) return events;
    return pending_.empty() ? 0 : POLLOUT;
  }

  int SendHeld() override {
    std::lock_guard<std::mutex> lock(mu_);
    FlushPendingLocked();
    return lost_ ? -EIO : 0;
  }

  int64_t WriteRoom(int64_t now_ms, int64_t& retry_ms, int64_t waiting) override {
    std::lock_guard<std::mutex> lock(mu_);
    room_asked_ms_ = now_ms;
    return pacer_.Room(now_ms, -1, retry_ms, waiting);
  }

  void FlushBuffers() override {
    std::lock_guard<std::mutex> lock(mu_);
    early_.clear();
    pacer_.Discard();
    PurgeLocked(comport::kPurgeFromLine | comport::kPurgeToLine);
  }

  int64_t FlushableLead() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return pacer_.LeadBytes();
  }

  void FlushOutput() override {
    std::lock_guard<std::mutex> lock(mu_);
    pacer_.Discard();
    PurgeLocked(comport::kPurgeToLine);
  }
  void FlushInput() override {
    std::lock_guard<std::mutex> lock(mu_);
    early_.clear();
    PurgeLocked(comport::kPurgeFromLine);
  }

  bool ReportsCarrier() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return !lost_ && codec_ && codec_->dtr_answer() == 1;
  }

  int SetDtr(bool on) override {
    std::lock_guard<std::mutex> lock(mu_);
    soft_.dtr = on;
    return Control(on ? comport::kDtrOn : comport::kDtrOff);
  }

  int SetRts(bool on) override {
    std::lock_guard<std::mutex> lock(mu_);
    soft_.rts = on;
    return Control(on ? comport::kRtsOn : comport::kRtsOff);
  }

  int GetControlLines(ControlLines& lines) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines = soft_;
    return 0;
  }

  int GetModemLines(ModemLines& lines) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (lost_) {
      lines = ModemLines{};
    } else if (codec_ && codec_->dtr_answer() == 1) {
      const int state = std::max(codec_->modem_state(), 0);
      lines = {(state & comport::kCarrierDetect) != 0, (state & comport::kRingIndicator) != 0,
               (state & comport::kDataSetReady) != 0, (state & comport::kClearToSend) != 0};
    } else {
      lines = {soft_.dtr, false, soft_.dtr, soft_.rts};
    }
    return 0;
  }

 private:
  void PurgeLocked(uint8_t what) {
    if (codec_ && !lost_) SendLocked(TelnetCodec::ComPortCommand(comport::kPurgeData, what));
  }

  int Control(uint8_t value) {
    if (lost_) return EIO;
    if (!codec_) return 0;
    return SendLocked(TelnetCodec::ComPortCommand(comport::kSetControl, value)) ? 0 : EIO;
  }

  // Queues bytes behind what is still pending and sends what the stream
  // takes now. False once the connection is lost.
  bool SendLocked(const std::string& bytes) {
    if (lost_) return false;
    if (pending_.size() + bytes.size() > kMaxPending) {
      LoseLocked();
      return false;
    }
    pending_ += bytes;
    FlushPendingLocked();
    return !lost_;
  }

  // True when nothing is left pending.
  bool FlushPendingLocked() {
    if (!lost_ && !stream_->Flush()) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
      LoseLocked();
    }
    while (!pending_.empty() && !lost_) {
      const ssize_t n =
          stream_->Send(reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size());
      if (n > 0) {
        pending_.erase(0, static_cast<size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return false;
      } else {
        LoseLocked();
      }
    }
    return pending_.empty();
  }

  ssize_t LoseLocked() {
    if (!lost_) {
      lost_ = true;
      pending_.clear();
      stream_->Abandon();
    }
    return -EIO;
  }

  std::unique_ptr<NetStream> stream_;
  mutable std::mutex mu_;
  std::unique_ptr<TelnetCodec> codec_;  // null for raw TCP
  std::string early_;                   // line bytes received while connecting
  std::string pending_;                 // wire bytes the stream has not taken yet
  ControlLines soft_;
  bool lost_ = false;
  size_t talk_only_ = 0;  // wire bytes of negotiation since the last line byte
  LinePacer pacer_;       // what the server holds ahead of its line: a short lead
  int64_t room_asked_ms_ = 0;
};

}  // namespace

std::unique_ptr<Device> MakeNetDevice(NetConnection connection) {
  return std::make_unique<NetDevice>(std::move(connection));
}

}  // namespace orderkit::serial
