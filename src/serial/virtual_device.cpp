#include "serial/virtual_device.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace orderkit::serial {

namespace {

class VirtualDevice final : public Device {
 public:
  explicit VirtualDevice(std::shared_ptr<VirtualPort> port) : port_(std::move(port)) {}
  ~VirtualDevice() override { port_->Detach(); }

  int Fd() const override { return port_->NearFd(); }

  int Configure(const LineSettings& settings) override {
    port_->SetSettings(settings);
    return 0;
  }

  ssize_t Read(uint8_t* buf, size_t size) override {
    const ssize_t n = ::recv(port_->NearFd(), buf, size, MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -errno;
    return n;
  }

  ssize_t Write(const uint8_t* buf, size_t size) override {
    const ssize_t n = ::send(port_->NearFd(), buf, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -errno;
    if (n > 0) {
      VirtualEvent e;
      e.kind = VirtualEvent::kWrite;
      e.bytes.assign(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
      port_->Record(std::move(e));
    }
    return n;
  }

  void FlushBuffers() override {
    char sink[4096];
    while (::recv(port_->NearFd(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }

  int SetDtr(bool on) override {
    port_->SetDtrLine(on);
    return 0;
  }
  int SetRts(bool on) override {
    port_->SetRtsLine(on);
    return 0;
  }
  int GetControlLines(ControlLines& lines) override {
    lines.dtr = port_->Dtr();
    lines.rts = port_->Rts();
    return 0;
  }
  int GetModemLines(ModemLines& lines) override {
    lines = port_->LoopedBack() ? ModemLines{port_->Dtr(), false, port_->Dtr(), port_->Rts()}
                                : port_->Lines();
    return 0;
  }
  bool ReportsCarrier() const override { return !port_->LoopedBack(); }

 private:
  std::shared_ptr<VirtualPort> port_;
};

}  // namespace

VirtualPort::VirtualPort(size_t far_buffer_bytes) {
  int fds[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0) {
    near_fd_.Reset(fds[0]);
    far_fd_.Reset(fds[1]);
    if (far_buffer_bytes > 0) {
      const int size = static_cast<int>(far_buffer_bytes);
      ::setsockopt(near_fd_.Get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      ::setsockopt(far_fd_.Get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
  }
}

VirtualPort::~VirtualPort() = default;

bool VirtualPort::Deliver(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(far_fd_.Get(), bytes.data() + done, bytes.size() - done,
                             MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string VirtualPort::TakeSent() {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(far_fd_.Get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void VirtualPort::SetDcd(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.dcd = on;
}
void VirtualPort::SetDsr(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.dsr = on;
}
void VirtualPort::SetCts(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.cts = on;
}
void VirtualPort::SetRi(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.ri = on;
}

void VirtualPort::SetLoopedBack(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  looped_back_ = on;
}
bool VirtualPort::LoopedBack() const {
  std::lock_guard<std::mutex> lock(mu_);
  return looped_back_;
}

ModemLines VirtualPort::Lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

bool VirtualPort::Dtr() const {
  std::lock_guard<std::mutex> lock(mu_);
  return control_.dtr;
}

bool VirtualPort::Rts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return control_.rts;
}

bool VirtualPort::IsOpen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return open_;
}

LineSettings VirtualPort::Settings() const {
  std::lock_guard<std::mutex> lock(mu_);
  return settings_;
}

void VirtualPort::SetOpenError(int err) {
  std::lock_guard<std::mutex> lock(mu_);
  open_error_ = err;
}

void VirtualPort::SetControlListener(std::shared_ptr<ControlListener> listener) {
  std::lock_guard<std::mutex> lock(mu_);
  listener_ = std::move(listener);
}

std::vector<VirtualEvent> VirtualPort::Log() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

std::string VirtualPort::Written() const {
  std::lock_guard<std::mutex> lock(mu_);
  return written_;
}

void VirtualPort::ClearLog() {
  std::lock_guard<std::mutex> lock(mu_);
  log_.clear();
  written_.clear();
}

int VirtualPort::Attach() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (near_fd_.Get() < 0) return EIO;
    if (open_error_ != 0) return open_error_;
    if (open_) return EBUSY;
    open_ = true;
    VirtualEvent e;
    e.kind = VirtualEvent::kOpen;
    log_.push_back(std::move(e));
  }
  Notify();
  return 0;
}

void VirtualPort::Detach() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = false;
    VirtualEvent e;
    e.kind = VirtualEvent::kClose;
    log_.push_back(std::move(e));
  }
  Notify();
}

void VirtualPort::Record(VirtualEvent event) {
  std::lock_guard<std::mutex> lock(mu_);
  if (event.kind == VirtualEvent::kWrite) written_ += event.bytes;
  log_.push_back(std::move(event));
}

void VirtualPort::SetDtrLine(bool on) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (control_.dtr == on) return;
    control_.dtr = on;
    VirtualEvent e;
    e.kind = VirtualEvent::kDtr;
    e.on = on;
    log_.push_back(std::move(e));
  }
  Notify();
}

void VirtualPort::SetRtsLine(bool on) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (control_.rts == on) return;
    control_.rts = on;
    VirtualEvent e;
    e.kind = VirtualEvent::kRts;
    e.on = on;
    log_.push_back(std::move(e));
  }
  Notify();
}

void VirtualPort::SetSettings(const LineSettings& settings) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    settings_ = settings;
    VirtualEvent e;
    e.kind = VirtualEvent::kConfigure;
    e.settings = settings;
    log_.push_back(std::move(e));
  }
  Notify();
}

void VirtualPort::Notify() {
  std::shared_ptr<ControlListener> listener;
  {
    std::lock_guard<std::mutex> lock(mu_);
    listener = listener_;
  }
  if (listener) listener->ControlChanged();
}

void VirtualDeviceFactory::Attach(int port, std::shared_ptr<VirtualPort> line) {
  if (port < 1 || port > 16) return;
  std::lock_guard<std::mutex> lock(mu_);
  ports_[port] = std::move(line);
}

void VirtualDeviceFactory::Remove(int port) {
  if (port < 1 || port > 16) return;
  std::lock_guard<std::mutex> lock(mu_);
  ports_[port].reset();
}

int VirtualDeviceFactory::Probe(int port, bool thorough) {
  std::shared_ptr<VirtualPort> line;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (port >= 1 && port <= 16) line = ports_[port];
  }
  if (!line) return ENOENT;
  if (!thorough) return 0;
  std::lock_guard<std::mutex> lock(line->mu_);
  if (line->open_error_ != 0) return line->open_error_;
  return line->open_ ? EBUSY : 0;
}

std::unique_ptr<Device> VirtualDeviceFactory::Open(int port, int& err) {
  std::shared_ptr<VirtualPort> line;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (port >= 1 && port <= 16) line = ports_[port];
  }
  if (!line) {
    err = ENOENT;
    return nullptr;
  }
  if (const int e = line->Attach(); e != 0) {
    err = e;
    return nullptr;
  }
  err = 0;
  return std::make_unique<VirtualDevice>(std::move(line));
}

}  // namespace orderkit::serial
