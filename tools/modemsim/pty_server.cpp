#include "tools/modemsim/pty_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/unique_fd.h"
#include "tools/modemsim/pty_speed.h"

namespace orderkit::modemsim {

namespace {

constexpr int kIdlePollMs = 50;
constexpr int kClosedPollMs = 20;  // how soon a reopened port is noticed
constexpr size_t kMaxPending = 1 << 20;

}  // namespace

struct PtyServer::Port {
  Port(const std::string& n, const Scenario& s, platform::Clock& clock, Inbox& inbox,
       const std::string& rz)
      : name(n), host(s, clock, inbox, n, rz), modem(s, clock, &host) {}
  std::string name;
  OrderHost host;
  Modem modem;
  platform::UniqueFd master;    // the pty, or the TCP connection (none between callers)
  platform::UniqueFd listener;  // TCP ports only
  std::string slave_path;
  std::string link;
  bool closed = true;  // nobody has the slave open
  std::string pending;
};

PtyServer::PtyServer(platform::Clock& clock, Inbox& inbox, Sink log, std::string rz_program)
    : clock_(clock), inbox_(inbox), log_(std::move(log)), rz_program_(std::move(rz_program)) {}

PtyServer::~PtyServer() { Shutdown(); }

bool PtyServer::AddPort(const std::string& name, const Scenario& scenario, const std::string& link,
                        std::string& error) {
  for (const auto& p : ports_) {
    if (p->name == name) {
      error = "port " + name + " given twice";
      return false;
    }
  }
  auto port = std::make_unique<Port>(name, scenario, clock_, inbox_, rz_program_);
  platform::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  char slave[128] = {};
  if (!master.Valid() || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0 ||
      ::ptsname_r(master.Get(), slave, sizeof slave) != 0) {
    error = std::string("no pseudo-terminal for ") + name + ": " + std::strerror(errno);
    return false;
  }
  // Raw until the program sets it up: nothing is echoed or edited.
  if (const platform::UniqueFd fd(::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC)); fd.Valid()) {
    termios tio{};
    if (::tcgetattr(fd.Get(), &tio) == 0) {
      ::cfmakeraw(&tio);
      ::cfsetspeed(&tio, B2400);
      ::tcsetattr(fd.Get(), TCSANOW, &tio);
    }
  }
  if (!link.empty()) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(link);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    const auto st = fs::symlink_status(target, ec);
    if (fs::exists(st)) {
      if (!fs::is_symlink(st)) {
        error = link + " exists and is not a symbolic link";
        return false;
      }
      fs::remove(target, ec);
    }
    if (::symlink(slave, link.c_str()) != 0) {
      error = "cannot link " + link + ": " + std::strerror(errno);
      return false;
    }
    port->link = link;
  }
  port->master = std::move(master);
  port->slave_path = slave;
  Port& p = *port;
  if (log_) {
    p.modem.SetTraceSink([this, &p](const std::string& line) { log_(p.name + " " + line); });
  }
  p.modem.SetDtr(false);
  ports_.push_back(std::move(port));
  return true;
}

bool PtyServer::AddTcpPort(const std::string& name, const Scenario& scenario,
                           const std::string& host, uint16_t port, std::string& error) {
  for (const auto& p : ports_) {
    if (p->name == name) {
      error = "port " + name + " given twice";
      return false;
    }
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) {
    error = "cannot listen on " + host + ": " + ::gai_strerror(rc);
    return false;
  }
  platform::UniqueFd fd(::socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int one = 1;
  if (fd.Valid()) ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (!fd.Valid() || ::bind(fd.Get(), list->ai_addr, list->ai_addrlen) != 0 ||
      ::listen(fd.Get(), 4) != 0) {
    error = "cannot listen on " + host + ":" + service + ": " + std::strerror(errno);
    ::freeaddrinfo(list);
    return false;
  }
  ::freeaddrinfo(list);
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &len);
  const uint16_t actual = bound.ss_family == AF_INET6
                              ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  auto p = std::make_unique<Port>(name, scenario, clock_, inbox_, rz_program_);
  p->listener = std::move(fd);
  p->slave_path = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                  std::to_string(actual);
  Port& ref = *p;
  if (log_) {
    ref.modem.SetTraceSink([this, &ref](const std::string& line) { log_(ref.name + " " + line); });
  }
  ref.modem.SetDtr(false);
  ports_.push_back(std::move(p));
  return true;
}

void PtyServer::Accept(Port& p) {
  platform::UniqueFd fd(
      ::accept4(p.listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!fd.Valid()) return;
  if (p.master.Valid()) return;  // busy: one caller at a time; `fd` hangs up on it
  const int one = 1;
  ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  p.master = std::move(fd);
}

std::string PtyServer::SlavePath(const std::string& name) const {
  for (const auto& p : ports_) {
    if (p->name == name) return p->slave_path;
  }
  return "";
}

void PtyServer::Service(Port& p) {
  std::string in;
  char buf[4096];
  bool closed = p.closed;
  const bool tcp = p.listener.Valid();
  for (;;) {
    if (tcp && !p.master.Valid()) {
      closed = true;
      break;
    }
    const ssize_t n = ::read(p.master.Get(), buf, sizeof buf);
    if (n > 0) {
      in.append(buf, static_cast<size_t>(n));
      closed = false;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      closed = false;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      closed = true;  // EIO: the slave has no opener now; or the caller hung up
      if (tcp) p.master.Reset();
    }
    break;
  }
  if (closed != p.closed) {
    p.closed = closed;
    if (log_)
      log_(p.name + (closed ? " port closed by the program" : " port opened by the program"));
  }
  // A TCP caller has no line speed to set: the modem hears what it is sent.
  const int32_t speed = tcp ? 0 : PtyLineSpeed(p.master.Get());
  if (p.closed) p.modem.PortClosed();
  p.modem.SetDtr(!p.closed);
  if (speed > 0) p.modem.SetLineSpeed(speed);
  p.modem.Write(in);
  const std::string out = p.modem.Read();
  if (p.closed) {
    p.pending.clear();
    return;
  }
  if (p.pending.size() + out.size() <= kMaxPending) p.pending += out;
  size_t sent = 0;
  while (sent < p.pending.size()) {
    const ssize_t n =
        tcp ? ::send(p.master.Get(), p.pending.data() + sent, p.pending.size() - sent, MSG_NOSIGNAL)
            : ::write(p.master.Get(), p.pending.data() + sent, p.pending.size() - sent);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  p.pending.erase(0, sent);
}

void PtyServer::Serve(int stop_fd) {
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({stop_fd, POLLIN, 0});
    int timeout = kIdlePollMs;
    const int64_t now = clock_.MonotonicMs();
    for (auto& p : ports_) {
      if (p->listener.Valid()) fds.push_back({p->listener.Get(), POLLIN, 0});
      if (p->listener.Valid() && !p->master.Valid()) {
        // A TCP port without a caller waits for the listener alone.
      } else if (p->closed && !p->listener.Valid()) {
        timeout = std::min(timeout, kClosedPollMs);
      } else {
        fds.push_back(
            {p->master.Get(), static_cast<short>(POLLIN | (p->pending.empty() ? 0 : POLLOUT)), 0});
      }
      if (const int fd = p->host.WaitFd(); fd >= 0) fds.push_back({fd, POLLIN, 0});
      if (const int64_t due = p->modem.NextDueMs(); due >= 0) {
        timeout = std::min<int64_t>(timeout, std::max<int64_t>(0, due - now));
      }
    }
    const int r = ::poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    for (auto& p : ports_) {
      if (p->listener.Valid()) Accept(*p);
      Service(*p);
    }
  }
}

void PtyServer::Shutdown() {
  for (auto& p : ports_) {
    p->modem.PortClosed();
    p->host.Hangup();
    if (!p->link.empty()) {
      char target[256] = {};
      const ssize_t n = ::readlink(p->link.c_str(), target, sizeof target - 1);
      if (n > 0 && p->slave_path == std::string(target, static_cast<size_t>(n))) {
        ::unlink(p->link.c_str());
      }
      p->link.clear();
    }
    p->master.Reset();
    p->listener.Reset();
  }
}

}  // namespace orderkit::modemsim
