// zsend [--speed CODE] DEVICE FILE...
// Opens the tty at DEVICE (or a network port: rfc2217://HOST:PORT,
// socket://HOST:PORT) through the serial port service (2400 bit/s, or
// the speed code given: 9600, -1152 for 115200, ...), sends the files with
// the ZMODEM sender and exits 0 when the receiver took them all; otherwise
// prints the status word on stderr and exits 1.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/unique_fd.h"
#include "serial/com_service.h"
#include "serial/port_report.h"
#include "serial/ports/port_device_factory.h"
#include "zmodem/sender.h"

namespace {

using namespace orderkit;

int Usage() {
  std::fprintf(stderr, "usage: zsend [--speed CODE] [--tls-ca FILE] DEVICE FILE...\n");
  return 2;
}

// Without an event loop, the wait for a network connection simply blocks.
class BlockingWait final : public platform::Waker, public platform::EventPump {
 public:
  explicit BlockingWait(platform::Clock& clock) : clock_(clock), fd_(::eventfd(0, EFD_CLOEXEC)) {}
  void Wake() override {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_.Get(), &one, sizeof one);
  }
  void DoEvents() override { WaitEvents(clock_.MonotonicMs()); }
  void WaitEvents(int64_t until_ms) override {
    pollfd p{fd_.Get(), POLLIN, 0};
    const int64_t left = std::max<int64_t>(0, until_ms - clock_.MonotonicMs());
    if (::poll(&p, 1, static_cast<int>(left)) > 0) {
      uint64_t v;
      [[maybe_unused]] ssize_t n = ::read(fd_.Get(), &v, sizeof v);
    }
  }
  serial::NetWaiting Get() { return {&clock_, this, this}; }

 private:
  platform::Clock& clock_;
  platform::UniqueFd fd_;
};

// The one device every port names.
class OneDevice final : public serial::PortMap {
 public:
  explicit OneDevice(std::string device) : device_(std::move(device)) {}
  std::string Value(int) const override { return device_; }

 private:
  std::string device_;
};

// Why the port could not be opened goes to the standard error.
class StderrReport final : public serial::PortReport {
 public:
  void Note(int, const std::string& why) override {
    std::fprintf(stderr, "zsend: %s\n", why.c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  int16_t speed = 2400;
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "--speed") == 0) {
    if (i + 1 >= argc) return Usage();
    char* end = nullptr;
    const long code = std::strtol(argv[i + 1], &end, 10);
    if (*end != '\0' || serial::SpeedCodeToBaud(static_cast<int16_t>(code)) == 0 ||
        code != static_cast<int16_t>(code)) {
      std::fprintf(stderr, "zsend: speed code %s is not one of the line speeds\n", argv[i + 1]);
      return 2;
    }
    speed = static_cast<int16_t>(code);
    i += 2;
  }
  // The CA to trust for a +tls:// port, as TLS CA File does.
  serial::TlsSettings tls;
  if (i < argc && std::strcmp(argv[i], "--tls-ca") == 0) {
    if (i + 1 >= argc) return Usage();
    tls.ca_file = argv[i + 1];
    i += 2;
  }
  if (argc - i < 2) return Usage();
  const std::string device = argv[i++];
  std::vector<std::string> specs(argv + i, argv + argc);
  if (specs.size() > 32767) return Usage();

  platform::SystemClock clock;
  BlockingWait wait(clock);
  StderrReport report;
  auto ports = std::make_unique<serial::PortDeviceFactory>(std::make_shared<OneDevice>(device),
                                                           wait.Get(), &report);
  ports->SetTls(tls);
  serial::ComService com(std::move(ports), clock);
  int16_t port = 1, status = 0;
  com.ComOpen(port, speed, 0, 1, 8, status);
  if (status != 0) {
    std::fprintf(stderr, "zsend: cannot open %s: status %d (errno %d: %s)\n", device.c_str(),
                 status, com.LastErrno(), std::strerror(com.LastErrno()));
    return 1;
  }
  zmodem::ZmodemLink link{com, clock};
  const std::vector<int16_t> options = {0, 1, 0};  // no conversion; ZMNEWL
  std::vector<zmodem::TransferFileStatus> list(specs.size());
  int16_t count = static_cast<int16_t>(specs.size()), file_count = 0, status_var = 0;
  zmodem::ZmodemSend(link, port, specs, count, options, list, file_count, status_var, status);
  int16_t st = 0;
  com.ComClose(port, st);
  if (status != 0) {
    std::fprintf(stderr, "%d\n", status);
    return 1;
  }
  return 0;
}
