#include "support/net_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>

namespace orderkit::serial::testing {

namespace {

constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;

platform::UniqueFd Listen(uint16_t& port, int backlog = 4) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd.Get(), backlog);
  socklen_t len = sizeof a;
  ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

void Kick(const platform::UniqueFd& fd) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd.Get(), &one, sizeof one);
}

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Sends what the client takes; gives up once it has taken nothing for two
// seconds (a client that stopped reading, or hung up without closing).
void SendAllTo(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (fd >= 0 && sent < bytes.size()) {
    const ssize_t n =
        ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 2000) <= 0) return;
    } else {
      return;
    }
  }
}

// A server thread's loop: serves one client at a time, the newest (a new
// connection closes the one before), until `stop` is kicked. `accepted` and
// `take` run with `mu` held.
void ServeNewestClient(const platform::UniqueFd& stop, const platform::UniqueFd& listener,
                       std::mutex& mu, int& client_slot, const std::function<void()>& accepted,
                       const std::function<void(const uint8_t*, size_t)>& take) {
  uint8_t buf[4096];
  for (;;) {
    int client;
    {
      std::lock_guard<std::mutex> lock(mu);
      client = client_slot;
    }
    pollfd fds[3] = {{stop.Get(), POLLIN, 0}, {listener.Get(), POLLIN, 0}, {client, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard<std::mutex> lock(mu);
      if (client_slot >= 0) ::close(client_slot);
      client_slot = fd;
      accepted();
      continue;
    }
    if (client >= 0 && fds[2].revents) {
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      std::lock_guard<std::mutex> lock(mu);
      if (n <= 0) {
        ::close(client_slot);
        client_slot = -1;
      } else {
        take(buf, static_cast<size_t>(n));
      }
    }
  }
}

}  // namespace

FakeComPortServer::FakeComPortServer(Mode mode, LineHandler lines)
    : mode_(mode),
      lines_(std::move(lines)),
      listener_(Listen(port_)),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  thread_ = std::thread([this] { Run(); });
}

FakeComPortServer::~FakeComPortServer() {
  Kick(stop_);
  thread_.join();
  if (client_ >= 0) ::close(client_);
}

void FakeComPortServer::Run() {
  ServeNewestClient(
      stop_, listener_, mu_, client_,
      [this] {
        ++connections_;
        state_ = 0;
        sb_.clear();
      },
      [this](const uint8_t* data, size_t n) { Take(data, n); });
}

// Called with mu_ held.
void FakeComPortServer::TakeLineByte(uint8_t b) {
  if (b == '\n') return;
  if (b != '\r') {
    if (line_.size() < 256) line_ += static_cast<char>(b);
    return;
  }
  timeline_.push_back("line " + line_);
  if (lines_) Reply(lines_(line_));
  line_.clear();
}

void FakeComPortServer::Reply(const std::string& wire) {
  if (mode_ != Mode::kStall) SendAllTo(client_, wire);
}

// Called with mu_ held.
void FakeComPortServer::Take(const uint8_t* data, size_t n) {
  raw_.append(reinterpret_cast<const char*>(data), n);
  for (size_t i = 0; i < n && client_ >= 0; ++i) {
    const uint8_t b = data[i];
    switch (state_) {
      case 0:  // data
        if (b == IAC) {
          state_ = 1;
        } else {
          data_ += static_cast<char>(b);
          TakeLineByte(b);
          if (hang_up_after_ > 0 && --hang_up_after_ == 0) {
            ::shutdown(client_, SHUT_RDWR);
            ::close(client_);
            client_ = -1;
            hang_up_after_ = -1;
          }
        }
        break;
      case 1:  // after IAC
        if (b == IAC) {
          data_ += static_cast<char>(b);
          state_ = 0;
        } else if (b >= WILL && b <= DONT) {
          verb_ = b;
          state_ = 2;
        } else if (b == SB) {
          sb_.clear();
          state_ = 3;
        } else {
          state_ = 0;
        }
        break;
      case 2: {  // option of a negotiation
        state_ = 0;
        const bool ours = b == 0 || b == 3 || b == 44;
        if (verb_ == WILL && b == 44) {
          saw_requests_ = true;
          if (mode_ == Mode::kRefuse) {
            Reply(B({IAC, DONT, 44}));
          } else if (mode_ == Mode::kOversizedAnswer) {
            Reply(B({IAC, DO, 44, IAC, SB, 44, 107}) + std::string(5000, 'x'));
          } else {
            Reply(B({IAC, DO, 44}));
          }
        } else if (verb_ == WILL) {
          Reply(B({IAC, ours ? DO : DONT, b}));
        } else if (verb_ == DO) {
          Reply(B({IAC, ours && b != 44 ? WILL : WONT, b}));
        }
        break;
      }
      case 3:  // inside a subnegotiation
        if (b == IAC) {
          state_ = 4;
        } else {
          sb_ += static_cast<char>(b);
        }
        break;
      case 4:  // IAC inside a subnegotiation
        if (b == IAC) {
          sb_ += static_cast<char>(b);
          state_ = 3;
        } else {
          state_ = 0;
          if (sb_.size() >= 2 && static_cast<uint8_t>(sb_[0]) == 44) {
            const int code = static_cast<uint8_t>(sb_[1]);
            const std::string value = sb_.substr(2);
            commands_.push_back({code, value});
            if (code == 5 && value.size() == 1) {
              static const char* kNames[] = {"DTR on", "DTR off", nullptr, "RTS on", "RTS off"};
              const int v = static_cast<uint8_t>(value[0]);
              if (v >= 8 && v <= 12 && kNames[v - 8]) timeline_.push_back(kNames[v - 8]);
            }
            if (code == 5 && value == std::string(1, 7)) {
              Reply(B({IAC, SB, 44, 105, mode_ == Mode::kLines ? 8 : 7, IAC, SE}));
            } else if (code == 5 && mode_ == Mode::kNoLines && value.size() == 1 &&
                       (value[0] == 8 || value[0] == 9 || value[0] == 11 || value[0] == 12)) {
              // No lines to drive: no answer.
            } else if (code <= 12 && code != 11 && code != 10) {
              // Acknowledge with the value, as a server does.
              std::string ack = B({IAC, SB, 44, code + 100});
              for (char c : value) {
                ack += c;
                if (static_cast<uint8_t>(c) == IAC) ack += c;
              }
              Reply(ack + B({IAC, SE}));
            }
          }
        }
        break;
    }
  }
}

std::vector<FakeComPortServer::Command> FakeComPortServer::Commands() const {
  std::lock_guard<std::mutex> lock(mu_);
  return commands_;
}
std::string FakeComPortServer::Data() const {
  std::lock_guard<std::mutex> lock(mu_);
  return data_;
}
std::string FakeComPortServer::Raw() const {
  std::lock_guard<std::mutex> lock(mu_);
  return raw_;
}
bool FakeComPortServer::SawRequests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return saw_requests_;
}
int FakeComPortServer::Connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return connections_;
}
bool FakeComPortServer::Connected() const {
  std::lock_guard<std::mutex> lock(mu_);
  return client_ >= 0;
}
void FakeComPortServer::Send(const std::string& wire) {
  std::lock_guard<std::mutex> lock(mu_);
  SendAllTo(client_, wire);
}
std::string FakeComPortServer::ModemStateWire(uint8_t state) {
  std::string wire = B({IAC, SB, 44, 107, state});
  if (state == IAC) wire += static_cast<char>(IAC);
  return wire + B({IAC, SE});
}
void FakeComPortServer::SendModemState(uint8_t state) { Send(ModemStateWire(state)); }
std::vector<std::string> FakeComPortServer::Timeline() const {
  std::lock_guard<std::mutex> lock(mu_);
  return timeline_;
}
void FakeComPortServer::HangUpAfterData(size_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  hang_up_after_ = static_cast<long>(bytes);
}
void FakeComPortServer::ClearLog() {
  std::lock_guard<std::mutex> lock(mu_);
  commands_.clear();
  data_.clear();
  raw_.clear();
}

TcpPeer::TcpPeer() : listener_(Listen(port_)), stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  thread_ = std::thread([this] { Run(); });
}

TcpPeer::~TcpPeer() {
  Kick(stop_);
  thread_.join();
  if (client_ >= 0) ::close(client_);
}

void TcpPeer::Run() {
  ServeNewestClient(
      stop_, listener_, mu_, client_, [this] { ++connections_; },
      [this](const uint8_t* data, size_t n) {
        received_.append(reinterpret_cast<const char*>(data), n);
      });
}

std::string TcpPeer::Received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}
void TcpPeer::Send(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  SendAllTo(client_, bytes);
}
void TcpPeer::HangUp() {
  // The serving thread closes it once it reads the end.
  std::lock_guard<std::mutex> lock(mu_);
  if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
}
int TcpPeer::Connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return connections_;
}

uint16_t ClosedLoopbackPort() {
  uint16_t port = 0;
  platform::UniqueFd fd = Listen(port);
  return port;  // closed again as fd goes
}

bool LoopbackAccepts(uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

RefusingLoopbackPort::RefusingLoopbackPort()
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

bool ListensOnLoopback(pid_t pid, uint16_t port) {
  // The kernel's socket table: "sl local_address rem_address st ... inode",
  // addresses in hexadecimal (IPv4 in host byte order), LISTEN is state 0A.
  char v4[32], v6[64];
  std::snprintf(v4, sizeof v4, "%08X:%04X", htonl(INADDR_LOOPBACK), port);
  std::snprintf(v6, sizeof v6, "00000000000000000000000001000000:%04X", port);
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
      fields >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >>
          inode;
      if (state == "0A" && (local == v4 || local == v6)) inodes.insert("socket:[" + inode + "]");
    }
  }
  if (inodes.empty()) return false;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    const auto target = std::filesystem::read_symlink(e.path(), link_ec);
    if (!link_ec && inodes.count(target.string()) > 0) return true;
  }
  return false;
}

FullBacklogListener::FullBacklogListener() : listener_(Listen(port_, 0)) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port_);
  // Connect until one connection is left hanging: the queue is then full.
  for (int i = 0; i < 16; ++i) {
    platform::UniqueFd c(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (::connect(c.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      fillers_.push_back(std::move(c));
      continue;
    }
    pollfd p{c.Get(), POLLOUT, 0};
    const bool done = ::poll(&p, 1, 200) > 0;
    fillers_.push_back(std::move(c));
    if (!done) break;
  }
}

TestNetWaiting::TestNetWaiting(platform::ManualClock& clock, std::function<bool()> stuck)
    : clock_(clock), stuck_(std::move(stuck)), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void TestNetWaiting::Wake() { Kick(fd_); }

NetWaiting TestNetWaiting::Get() { return NetWaiting{&clock_, this, this}; }

void TestNetWaiting::DoEvents() {
  uint64_t v;
  [[maybe_unused]] ssize_t n = ::read(fd_.Get(), &v, sizeof v);
}

void TestNetWaiting::WaitEvents(int64_t deadline_ms) {
  ++waits_;
  // Real time in short slices, so a peer found stuck is noticed soon.
  for (int slice = 0; slice < 1000; ++slice) {
    if (stuck_ && stuck_()) break;
    pollfd p{fd_.Get(), POLLIN, 0};
    if (::poll(&p, 1, 5) > 0) {
      uint64_t v;
      [[maybe_unused]] ssize_t n = ::read(fd_.Get(), &v, sizeof v);
      return;
    }
  }
  clock_.AdvanceTo(deadline_ms);  // stuck, or nothing came in real time either
}

}  // namespace orderkit::serial::testing
