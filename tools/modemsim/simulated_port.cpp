#include "tools/modemsim/simulated_port.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orderkit::modemsim {

namespace {

// Nothing due: a look now and then in real time, though line changes and
// the host wake us by themselves.
constexpr int kIdlePollMs = 50;

std::string PortName(int port) { return "COM" + std::to_string(port); }

}  // namespace

SimulatedPort::SimulatedPort(std::shared_ptr<serial::VirtualPort> line, const Scenario& scenario,
                             platform::Clock& clock, Inbox& inbox, std::string name)
    : line_(std::move(line)),
      scenario_(scenario),
      clock_(clock),
      host_(scenario, clock, inbox, name),
      modem_(scenario, clock, &host_) {
  // A port without modem lines: what the modem drives never reaches the program.
  line_->SetLoopedBack(scenario.looped_lines);
  wake_ = std::make_shared<WakeFd>();
  wake_->fd.Reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  wake_->line = line_.get();
  line_->SetControlListener(wake_);
  modem_.SetDtr(line_->IsOpen() && line_->Dtr());
  modem_.SetLineSpeed(line_->Settings().baud);
  const Lines l = modem_.GetLines();
  line_->SetDcd(l.dcd);
  line_->SetDsr(l.dsr);
  line_->SetCts(l.cts);
  line_->SetRi(l.ri);
  shown_ = l;
  shown_set_ = true;
  thread_ = std::thread([this] { Run(); });
}

SimulatedPort::~SimulatedPort() {
  stop_ = true;
  Wake();
  if (thread_.joinable()) thread_.join();
  line_->SetControlListener(nullptr);
  {
    std::lock_guard<std::mutex> lock(mu_);
    modem_.PortClosed();  // hangs up and ends a running upload
    host_.Hangup();
  }
}

void SimulatedPort::WakeFd::ControlChanged() {
  if (!line->Dtr() || !line->IsOpen()) dtr_dropped = true;
  pending = true;
  Signal();
}

void SimulatedPort::WakeFd::Signal() const {
  const uint64_t one = 1;
  if (fd.Valid()) (void)!::write(fd.Get(), &one, sizeof one);
}

void SimulatedPort::Wake() { wake_->Signal(); }

PortStatus SimulatedPort::Status() const {
  std::lock_guard<std::mutex> lock(mu_);
  PortStatus s;
  s.online = modem_.Online();
  s.stage = host_.stage();
  s.call_name = host_.call_name();
  s.call_dir = host_.CallDir();
  s.records_seen = host_.records_seen();
  s.last_verdict = host_.last_verdict();
  s.upload_exit_code = host_.upload_exit_code();
  s.sender_finished = host_.sender_finished();
  return s;
}

std::vector<std::string> SimulatedPort::Trace() const {
  std::lock_guard<std::mutex> lock(mu_);
  return modem_.Trace();
}

int64_t SimulatedPort::NextDueMs() const {
  std::lock_guard<std::mutex> lock(mu_);
  return modem_.NextDueMs();
}

bool SimulatedPort::Quiet() const {
  if (working_ || undelivered_ > 0 || wake_->pending) return false;
  int unread = 0;
  if (::ioctl(line_->FarFd(), FIONREAD, &unread) == 0 && unread > 0) return false;
  const int64_t due = NextDueMs();
  if (due >= 0 && due <= clock_.MonotonicMs()) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (host_.ReceiverHasUnread()) return false;
  }
  // The thread may have woken since the first look.
  return !working_;
}

void SimulatedPort::Run() {
  const int far = line_->FarFd();
  std::string pending;  // answers the cable has not taken yet
  while (!stop_) {
    int64_t due = -1;
    int host_fd = -1;
    {
      std::lock_guard<std::mutex> lock(mu_);
      due = modem_.NextDueMs();
      host_fd = host_.WaitFd();
    }
    pollfd fds[3] = {{far, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0},
                     {wake_->fd.Get(), POLLIN, 0},
                     {host_fd, POLLIN, 0}};
    const int nfds = host_fd >= 0 ? 3 : 2;
    working_ = false;
    // A timed result waits on the clock, which wakes us when a manual
    // clock is moved to it.
    if (due >= 0) {
      clock_.PollUntil(fds, nfds, due);
    } else {
      ::poll(fds, nfds, kIdlePollMs);
    }
    working_ = true;
    if (stop_) break;
    uint64_t count = 0;
    wake_->pending = false;
    while (::read(wake_->fd.Get(), &count, sizeof count) > 0) {
    }
    const bool dropped = wake_->dtr_dropped.exchange(false);

    std::string in;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(far, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }

    const bool open = line_->IsOpen();
    std::string out;
    Lines lines;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // A drop the thread only learns of once DTR is up again lasted no
      // time it could see: the modem takes it as the glitch it was.
      if (dropped) modem_.SetDtr(false);
      if (!open) modem_.PortClosed();
      modem_.SetDtr(open && line_->Dtr());
      modem_.SetLineSpeed(line_->Settings().baud);
      modem_.Write(in);
      out = modem_.Read();
      lines = modem_.GetLines();
    }
    if (open) {
      pending += out;
    } else {
      pending.clear();
    }
    size_t sent = 0;
    while (sent < pending.size()) {
      const ssize_t n =
          ::send(far, pending.data() + sent, pending.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    pending.erase(0, sent);
    undelivered_ = pending.size();

    if (!shown_set_ || !(lines == shown_)) {
      line_->SetDcd(lines.dcd);
      line_->SetDsr(lines.dsr);
      line_->SetCts(lines.cts);
      line_->SetRi(lines.ri);
      shown_ = lines;
      shown_set_ = true;
    }
  }
}

SimulatedPorts::SimulatedPorts(platform::Clock& clock, std::string inbox_dir)
    : clock_(clock), inbox_(std::move(inbox_dir), clock) {}

SimulatedPorts::~SimulatedPorts() = default;

bool SimulatedPorts::Add(int port, std::string_view scenario, std::string* error) {
  Scenario s;
  std::string e;
  if (port < 1 || port > 16) {
    e = "port " + std::to_string(port) + " is not 1 to 16";
  } else if (ParseScenario(scenario, s, e)) {
    Add(port, s);
    return true;
  }
  if (error != nullptr) *error = e;
  return false;
}

SimulatedPort& SimulatedPorts::Add(int port, const Scenario& scenario) {
  ports_.erase(port);
  auto line = std::make_shared<serial::VirtualPort>();
  auto sim = std::make_unique<SimulatedPort>(line, scenario, clock_, inbox_, PortName(port));
  SimulatedPort& ref = *sim;
  ports_[port] = std::move(sim);
  return ref;
}

std::unique_ptr<serial::DeviceFactory> SimulatedPorts::MakeFactory() const {
  auto factory = std::make_unique<serial::VirtualDeviceFactory>();
  for (const auto& [port, sim] : ports_) factory->Attach(port, sim->line());
  return factory;
}

SimulatedPort* SimulatedPorts::Port(int port) {
  const auto it = ports_.find(port);
  return it == ports_.end() ? nullptr : it->second.get();
}

}  // namespace orderkit::modemsim
