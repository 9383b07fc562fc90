#pragma once
// A CUPS scheduler for tests, started on a private configuration and a
// private socket, with raw queues printing to a loopback listener of the
// test that keeps every byte: the spooler as a user's machine has it,
// touching nothing of the machine's own.
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace orderkit::testing {

inline constexpr char kCupsd[] = "/usr/sbin/cupsd";
inline constexpr char kLpadmin[] = "/usr/sbin/lpadmin";
inline constexpr char kSocketBackend[] = "/usr/lib/cups/backend/socket";

// Empty when cupsd, lpadmin, the socket backend and lp are all there;
// otherwise what is missing and the package that has it.
std::string MissingCupsPeer();

// The printer at the end of the queue: a TCP listener on 127.0.0.1 that
// keeps every byte it is sent.
class DeviceListener {
 public:
  DeviceListener();
  ~DeviceListener();
  int port() const { return port_; }
  std::string Received() const;

 private:
  void Run();

  platform::UniqueFd listener_;
  platform::UniqueFd stop_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::string received_;
};

// cupsd in the foreground on a configuration of its own in `dir`, reached
// only through the domain socket dir/cups.sock (CUPS_SERVER points there
// once it runs).
class Scheduler {
 public:
  ~Scheduler() { Stop(); }
  void Start(const std::filesystem::path& dir);
  // A raw queue (no model, no filter) printing to socket://127.0.0.1:PORT.
  void AddRawQueue(const std::string& name, int port);
  void Stop();
  // The scheduler's record of job `id` (its attributes, as it keeps them).
  std::string JobRecord(int id) const;
  const std::string& socket() const { return socket_; }

 private:
  std::filesystem::path dir_;
  std::string socket_;
  pid_t pid_ = 0;
};

}  // namespace orderkit::testing
