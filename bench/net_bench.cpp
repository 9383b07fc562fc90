// Network serial ports, against ser2net on the loopback address:
//  - ZMODEM at 115200 bit/s: build/zsend to rz through a relay throttled to
//    11520 bytes/s, once straight on the pseudo-terminal and once through
//    ser2net (RFC 2217) in front of the same pseudo-terminal, and once more
//    with TLS under the Telnet layer (certificates made with openssl); the
//    payload's share of the line's limit over the transfer's time;
//  - an idle call: the port open and polled like the wait window's lights
//    (every 55 ms) with nothing on the line; CPU seconds used per second,
//    over a pseudo-terminal, RFC 2217 through ser2net, and raw TCP.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "serial/com_service.h"
#include "serial/ports/port_device_factory.h"
#include "tests/support/port_table.h"
#include "tests/support/tls_peers.h"
#include "tests/zmodem/pty_link.h"

extern char** environ;

namespace {

using namespace orderkit;
using zmodem::testing::PtyLink;

constexpr size_t kFileBytes = 160u << 10;
constexpr int64_t kLineBytesPerSecond = 11520;
constexpr int kIdleSeconds = 3;

std::string RandomBytes(size_t size, uint64_t seed) {
  std::string s(size, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 7;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>(x >> 56);
  }
  return s;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Dir {
 public:
  Dir() {
    char tmpl[] = "/tmp/net_bench_XXXXXX";
    if (char* p = mkdtemp(tmpl)) path_ = p;
  }
  ~Dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

bool Accepts(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// ser2net in front of a tty path, on a loopback port, with its own file;
// over TLS with `pki`'s server certificate when given.
class Ser2net {
 public:
  Ser2net(const std::string& device, const std::string& dir,
          const serial::testing::TestPki* pki = nullptr) {
    port_ = FreeLoopbackPort();
    tls_ = pki != nullptr;
    const std::string ssl =
        pki ? "ssl(key=" + pki->File("server.key") + ",cert=" + pki->File("server.crt") + ")," : "";
    const std::string conf = dir + "/ser2net.yaml";
    std::ofstream(conf) << "connection: &bench\n  accepter: telnet(rfc2217)," << ssl
                        << "tcp,127.0.0.1," << port_ << "\n  connector: serialdev," << device
                        << ",115200n81,local\n";
    std::vector<std::string> args = {"ser2net", "-n", "-d", "-c", conf};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid_, "ser2net", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 200 && pid_ > 0 && !Accepts(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~Ser2net() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return pid_ > 0 && Accepts(port_); }
  std::string Url() const {
    return (tls_ ? "rfc2217+tls://127.0.0.1:" : "rfc2217://127.0.0.1:") + std::to_string(port_);
  }

 private:
  bool tls_ = false;
  pid_t pid_ = 0;
  uint16_t port_ = 0;
};

struct Run {
  bool ok = false;
  double wall_s = 0;
  double cpu_s = 0;
};

// The bench's CA and server certificate, made once.
const serial::testing::TestPki* Pki() {
  static Dir dir;
  static serial::testing::TestPki pki(dir.path() + "/pki");
  static const bool made = [] {
    std::string error;
    const bool ok = pki.Make(error);
    if (!ok) std::fprintf(stderr, "net_bench: %s\n", error.c_str());
    return ok;
  }();
  return made ? &pki : nullptr;
}

// zsend to rz at 115200 bit/s; through ser2net when `network`, over TLS
// when `tls` too.
Run Transfer(bool network, const std::string& bytes, bool tls = false) {
  Run r;
  Dir from, to, conf;
  { std::ofstream(from.path() + "/payload.bin", std::ios::binary) << bytes; }
  PtyLink::Options options;
  options.bytes_per_second = kLineBytesPerSecond;
  PtyLink link(options);
  if (!link.ok()) return r;
  std::unique_ptr<Ser2net> server;
  std::string device = link.SenderPath();
  std::vector<std::string> tls_args;
  if (network) {
    const serial::testing::TestPki* pki = tls ? Pki() : nullptr;
    if (tls && !pki) return r;
    server = std::make_unique<Ser2net>(link.SenderPath(), conf.path(), pki);
    if (!server->ok()) return r;
    device = server->Url();
    if (pki) tls_args = {"--tls-ca", pki->File("ca.crt")};
  }
  namespace t = zmodem::testing;
  const pid_t rz = t::StartChild({"rz", "-q"}, to.path(), link.ReceiverFd(), "/dev/null");
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> args = {std::string(ORDERKIT_BINARY_DIR) + "/zsend", "--speed", "-1152"};
  args.insert(args.end(), tls_args.begin(), tls_args.end());
  args.insert(args.end(), {device, from.path() + "/payload.bin"});
  const pid_t sender = t::StartChild(args, "", -1, "/dev/null");
  const t::ChildResult s = t::WaitChild(sender, 600000);
  r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const t::ChildResult rr = t::WaitChild(rz, 3000);
  r.cpu_s = s.cpu_seconds;
  r.ok = s.exited && s.exit_code == 0 && (!rr.exited || rr.exit_code == 0) &&
         ReadAll(to.path() + "/payload.bin") == bytes;
  return r;
}

std::map<std::string, double>& Figures() {
  static std::map<std::string, double> figures;
  return figures;
}

void BM_Zmodem115200(benchmark::State& state) {
  const bool network = state.range(0) >= 1;
  const bool tls = state.range(0) == 2;
  static const std::string file = RandomBytes(kFileBytes, 3);
  for (auto _ : state) {
    const Run r = Transfer(network, file, tls);
    if (!r.ok) state.SkipWithError("transfer failed or the file differs");
    state.SetIterationTime(r.wall_s);
    const double share = static_cast<double>(file.size()) / (r.wall_s * kLineBytesPerSecond);
    state.counters["share_of_line_limit"] = share;
    state.counters["sender_cpu_s"] = r.cpu_s;
    Figures()[tls       ? "zmodem/rfc2217+tls"
              : network ? "zmodem/rfc2217"
                        : "zmodem/pty"] = r.ok ? share : -1;
  }
}
BENCHMARK(BM_Zmodem115200)
    ->ArgName("rfc2217")  // 0 the pty, 1 through ser2net, 2 through ser2net over TLS
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A plain TCP peer that accepts and stays silent.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentPeer() { close(fd_); }
  std::string Url() const { return "socket://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class BlockingWait final : public platform::Waker, public platform::EventPump {
 public:
  explicit BlockingWait(platform::Clock& clock) : clock_(clock), fd_(eventfd(0, EFD_CLOEXEC)) {}
  ~BlockingWait() override { close(fd_); }
  void Wake() override {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
  }
  void DoEvents() override { WaitEvents(clock_.MonotonicMs()); }
  void WaitEvents(int64_t until_ms) override {
    pollfd p{fd_, POLLIN, 0};
    const int64_t left = std::max<int64_t>(0, until_ms - clock_.MonotonicMs());
    if (poll(&p, 1, static_cast<int>(left)) > 0) {
      uint64_t v;
      [[maybe_unused]] ssize_t n = read(fd_, &v, sizeof v);
    }
  }
  serial::NetWaiting Get() { return {&clock_, this, this}; }

 private:
  platform::Clock& clock_;
  int fd_;
};

// The port open, nothing on the line, polled like the lights for a while.
void BM_IdleCall(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));  // 0 pty, 1 rfc2217, 2 raw TCP
  Dir conf;
  PtyLink link;
  std::unique_ptr<Ser2net> server;
  SilentPeer peer;
  std::string value = link.SenderPath();
  if (kind == 1) {
    server = std::make_unique<Ser2net>(link.SenderPath(), conf.path());
    value = server->Url();
  } else if (kind == 2) {
    value = peer.Url();
  }
  platform::SystemClock clock;
  BlockingWait wait(clock);
  serial::ComService com(
      std::make_unique<serial::PortDeviceFactory>(orderkit::testing::AllPorts(value), wait.Get()),
      clock);
  int16_t st = 0;
  com.ComOpen(1, 2400, 0, 1, 8, st);
  if (st != 0) {
    state.SkipWithError("the port did not open");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) {
    const double cpu0 = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(kIdleSeconds)) {
      int16_t a, b, c, d, e, f, g, h, n = 0;
      int32_t sent = 0;
      com.ComModemStatus(1, a, b, c, d, e, f, g, h, st);
      com.ComRxCount(1, n, st);
      com.ComTxCount(1, sent, n, st);
      std::this_thread::sleep_for(std::chrono::milliseconds(55));
    }
    const double per_s = (ProcessCpuSeconds() - cpu0) / kIdleSeconds;
    state.counters["cpu_s_per_s"] = per_s;
    Figures()[kind == 0 ? "idle/pty" : kind == 1 ? "idle/rfc2217" : "idle/socket"] = per_s;
  }
  com.ComClose(1, st);
}
BENCHMARK(BM_IdleCall)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void PrintTable() {
  auto f = [](const char* key) {
    auto it = Figures().find(key);
    return it == Figures().end() ? -1.0 : it->second;
  };
  std::printf("\nNetwork serial ports (loopback, ser2net %s)\n", "in front of a pty");
  std::printf(
      "ZMODEM 160 KiB random at 115200 bit/s, share of the line limit: pty %.2f%%, "
      "RFC 2217 through ser2net %.2f%%, the same over TLS %.2f%%\n",
      100 * f("zmodem/pty"), 100 * f("zmodem/rfc2217"), 100 * f("zmodem/rfc2217+tls"));
  std::printf(
      "idle open port polled every 55 ms, CPU use: pty %.3f%%, RFC 2217 %.3f%%, "
      "raw TCP %.3f%% of a core\n",
      100 * f("idle/pty"), 100 * f("idle/rfc2217"), 100 * f("idle/socket"));
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
