/*
 * Opens serial ttys and runs them as devices. The factory turns a port number into a path,
 * ClaimTty checks and locks it, OpenTty opens it and saves its settings, and the resulting
 * TermiosDevice holds descriptor, lock and saved settings until it is destroyed. A thorough Probe
 * takes the same path but keeps nothing open. The last note of each port stays in the factory.
 * Whether the tty answers TIOCMGET is found once at open and decides how output is paced and where
 * the modem lines come from.
 */
#include "serial/tty/termios_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/unique_fd.h"
#include "serial/line_pacer.h"
#include "serial/tty/port_rules.h"

namespace orderkit::serial {

namespace {

// O_NONBLOCK keeps the open from waiting for a carrier, and later reads and writes from blocking.
constexpr int kOpenFlags = O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// An open tty. mu_ guards the pacer, the soft lines and the time of the last WriteRoom; the
// descriptor's own reads and writes run outside it.
class TermiosDevice final : public Device {
 public:
  TermiosDevice(platform::UniqueFd fd, const termios& saved, bool has_lines, UucpLock lock)
      : lock_(std::move(lock)), fd_(std::move(fd)), saved_(saved), has_lines_(has_lines) {}

  // This body runs before the members go, so the descriptor is still open for all three calls.
  // Exclusive mode belongs to the tty, not to our descriptor, and is therefore lifted explicitly.
  ~TermiosDevice() override {
    ::tcsetattr(fd_.Get(), TCSANOW, &saved_);
    ::ioctl(fd_.Get(), TIOCNXCL);
    ::flock(fd_.Get(), LOCK_UN);
  }

  int Fd() const override { return fd_.Get(); }

  // The frame goes in through termios, the speed afterwards through SetTermiosSpeed, which reads
  // the settings back and changes only the rate. The pacer learns the new line only when both have
  // succeeded.
  int Configure(const LineSettings& s) override {
    termios t{};
    if (::tcgetattr(fd_.Get(), &t) != 0) return errno;
    ::cfmakeraw(&t);
    // CLOCAL makes the driver ignore the carrier, CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (s.data_bits) {
      case 5:
        t.c_cflag |= CS5;
        break;
      case 6:
        t.c_cflag |= CS6;
        break;
      case 7:
        t.c_cflag |= CS7;
        break;
      default:
        t.c_cflag |= CS8;
        break;
    }
    // 1 is odd, 2 even, 3 mark and 4 space: CMSPAR makes the parity bit constant, and PARODD then
    // chooses 1 over 0. Other values mean no parity.
    switch (s.parity) {
      case 1:
        t.c_cflag |= PARENB | PARODD;
        break;
      case 2:
        t.c_cflag |= PARENB;
        break;
      case 3:
        t.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
      case 4:
        t.c_cflag |= PARENB | CMSPAR;
        break;
      default:
        break;
    }
    if (s.parity != 0) t.c_iflag |= INPCK;
    if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
    // cfmakeraw clears only IXON of these; with software flow control on, XON and XOFF bytes would
    // not pass as plain data.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at 0 a read returns at once with whatever is there.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_.Get(), TCSANOW, &t) != 0) return errno;
    if (const int err = SetTermiosSpeed(fd_.Get(), s.baud); err != 0) return err;
    std::lock_guard<std::mutex> lock(mu_);
    // Bits on the wire per byte: start, data, parity, stop. 8 data bits without parity and 1 stop
    // bit give 1 + 8 + 0 + 1 = 10, so 9600 baud carries 960 bytes a second.
    pacer_.SetLine(s.baud, 1 + s.data_bits + (s.parity != 0 ? 1 : 0) + s.stop_bits);
    return 0;
  }

  ssize_t Read(uint8_t* buf, size_t size) override {
    const ssize_t n = ::read(fd_.Get(), buf, size);
    // 0 means nothing to read now; a real failure comes back as a negative errno.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -errno;
    return n;
  }

  ssize_t Write(const uint8_t* buf, size_t size) override {
    const ssize_t n = ::write(fd_.Get(), buf, size);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -errno;
    std::lock_guard<std::mutex> lock(mu_);
    // Counts the bytes the kernel took, which may be fewer than `size`, at the time given to the
    // last WriteRoom. Callers therefore ask for room before they write.
    pacer_.Sent(n, room_asked_ms_);
    return n;
  }

  int64_t WriteRoom(int64_t now_ms, int64_t& retry_ms, int64_t waiting) override {
    // A tty with modem lines is a real port whose driver counts what it
    // still holds; a pseudo-terminal reports 0 there, so it is paced to
    // the configured speed instead.
    int ahead = -1;
    // -1 tells the pacer that there is no driver count, also when the ioctl fails.
    if (has_lines_ && ::ioctl(fd_.Get(), TIOCOUTQ, &ahead) != 0) ahead = -1;
    std::lock_guard<std::mutex> lock(mu_);
    room_asked_ms_ = now_ms;
    return pacer_.Room(now_ms, ahead, retry_ms, waiting);
  }

  int64_t FlushableLead() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return pacer_.LeadBytes();
  }

  void FlushOutput() override {
    ::tcflush(fd_.Get(), TCOFLUSH);
    std::lock_guard<std::mutex> lock(mu_);
    // The pacer must forget its lead together with the kernel's queue, or it would go on counting
    // bytes that were thrown away.
    pacer_.Discard();
  }

  void FlushBuffers() override {
    ::tcflush(fd_.Get(), TCIOFLUSH);
    std::lock_guard<std::mutex> lock(mu_);
    pacer_.Discard();
  }

  bool ReportsCarrier() const override { return has_lines_; }

  int SetDtr(bool on) override { return SetLine(TIOCM_DTR, on); }
  int SetRts(bool on) override { return SetLine(TIOCM_RTS, on); }

  int GetControlLines(ControlLines& lines) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (has_lines_) {
      int bits = 0;
      if (::ioctl(fd_.Get(), TIOCMGET, &bits) != 0) return errno;
      lines = {(bits & TIOCM_DTR) != 0, (bits & TIOCM_RTS) != 0};
    } else {
      lines = soft_;
    }
    return 0;
  }

  // Without modem lines, DTR on and RTS off read back as carrier on, ring off, DSR on, CTS off.
  int GetModemLines(ModemLines& lines) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!has_lines_) {
      // Looped-back handshake: what we drive comes back to us.
      lines = {soft_.dtr, false, soft_.dtr, soft_.rts};
      return 0;
    }
    int bits = 0;
    if (::ioctl(fd_.Get(), TIOCMGET, &bits) != 0) return errno;
    lines = {(bits & TIOCM_CAR) != 0, (bits & TIOCM_RNG) != 0, (bits & TIOCM_DSR) != 0,
             (bits & TIOCM_CTS) != 0};
    return 0;
  }

 private:
  // Records the wish first, as soft_ is all there is without modem lines. TIOCMBIS and TIOCMBIC
  // touch only the given bit, so the other line keeps its state.
  int SetLine(int bit, bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    (bit == TIOCM_DTR ? soft_.dtr : soft_.rts) = on;
    if (!has_lines_) return 0;
    if (::ioctl(fd_.Get(), on ? TIOCMBIS : TIOCMBIC, &bit) != 0) return errno;
    return 0;
  }

  UucpLock lock_;  // given up after the tty is closed (members go in reverse)
  platform::UniqueFd fd_;
  termios saved_;
  const bool has_lines_;
  mutable std::mutex mu_;
  ControlLines soft_;  // what we last set; the lines themselves without modem lines
  LinePacer pacer_;    // the kernel's share of the output: a short lead
  int64_t room_asked_ms_ = 0;
};

// Opens and checks a tty; takes the lock only when `lock` is set.
platform::UniqueFd OpenTty(const std::string& path, bool lock, termios& saved, int& err) {
  platform::UniqueFd fd(::open(path.c_str(), kOpenFlags));
  if (!fd.Valid()) {
    err = errno;
    return {};
  }
  // Doubles as the check that this is a working tty; the settings must be read before anything
  // changes them.
  if (::tcgetattr(fd.Get(), &saved) != 0) {
    err = errno;
    return {};
  }
  // LOCK_NB fails at once instead of waiting for the holder. A probe tries the lock too, since
  // that shows whether another program has it.
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    err = errno;
    return {};
  }
  // `err` is not written on this way out: Probe passes it in as 0 from its successful claim.
  if (!lock) {
    ::flock(fd.Get(), LOCK_UN);
    return fd;
  }
  if (::ioctl(fd.Get(), TIOCEXCL) != 0) {
    err = errno;
    return {};
  }
  err = 0;
  return fd;
}

}  // namespace

std::string DefaultPortPath(int port) { return "/dev/ttyS" + std::to_string(port - 1); }

std::unique_ptr<Device> OpenTermiosDevice(const std::string& path, int& err, const PortRules& rules,
                                          PortNote* note) {
  UucpLock lock;
  std::unique_ptr<Device> device;
  const platform::OutcomeOf<PortNote> claimed = ClaimTty(path, rules, lock);
  PortNote found = claimed.value;
  if (!claimed) {
    err = claimed.error;
  } else {
    termios saved{};
    platform::UniqueFd fd = OpenTty(path, true, saved, err);
    if (fd.Valid()) {
      int bits = 0;
      // Pseudo-terminals fail this call, real ports answer it.
      const bool has_lines = ::ioctl(fd.Get(), TIOCMGET, &bits) == 0;
      err = 0;
      // The lock moves into the device and lives as long as it does; on the failing paths it ends
      // with this function.
      device = std::make_unique<TermiosDevice>(std::move(fd), saved, has_lines, std::move(lock));
    } else if (HeldByAnotherProgram(err)) {
      found = {kInUseReason, ""};
    }
  }
  // Set on success as well: the port may be open without a lock file of ours, and the note says
  // so.
  if (note) *note = found;
  return device;
}

TermiosDeviceFactory::TermiosDeviceFactory(SharedPortMap map, PortRules rules)
    : map_(std::move(map)), rules_(std::move(rules)) {}

const PortNote& TermiosDeviceFactory::Note(int port) const {
  // Static, because a reference to it is returned.
  static const PortNote kNone;
  const auto it = notes_.find(port);
  return it == notes_.end() ? kNone : it->second;
}

void TermiosDeviceFactory::Remember(int port, const std::string& path, const PortNote& note) {
  // An empty note is stored too, so that an old reason does not outlive a good result.
  notes_[port] = note;
  if (!note.reason.empty() && rules_.report) rules_.report->Note(port, DescribeNote(path, note));
}

// Returns 0 or an errno: ENOENT for a port that names nothing, ENOTTY for a path that is no
// character device. The quick probe stops before any open and leaves the notes alone.
int TermiosDeviceFactory::Probe(int port, bool thorough) {
  const std::string path = map_ ? map_->Value(port) : DefaultPortPath(port);
  if (path.empty()) return ENOENT;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISCHR(st.st_mode)) return ENOTTY;
  if (!thorough) return 0;
  // The short open for a look follows the same rules as a real one.
  UucpLock lock;
  const platform::OutcomeOf<PortNote> claimed = ClaimTty(path, rules_, lock);
  PortNote note = claimed.value;
  int err = claimed.error;
  if (claimed) {
    termios saved{};
    platform::UniqueFd fd = OpenTty(path, false, saved, err);
    if (!fd.Valid() && HeldByAnotherProgram(err)) note = {kInUseReason, ""};
  }
  Remember(port, path, note);
  return err;
}

std::unique_ptr<Device> TermiosDeviceFactory::Open(int port, int& err) {
  const std::string path = map_ ? map_->Value(port) : DefaultPortPath(port);
  if (path.empty()) {
    err = ENOENT;
    notes_.erase(port);
    return nullptr;
  }
  PortNote note;
  std::unique_ptr<Device> device = OpenTermiosDevice(path, err, rules_, &note);
  Remember(port, path, note);
  return device;
}

}  // namespace orderkit::serial
