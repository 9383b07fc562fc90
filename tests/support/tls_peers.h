#pragma once
// TLS peers for the network port tests, on the loopback address: a small
// certificate authority made with the openssl command in a folder of the
// test's own, and a real ser2net started by the test with a configuration
// it is given.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orderkit::serial::testing {

// Runs a program to its end; its exit status, -1 when it could not start.
// Its output goes to `log` (appended).
int RunProgram(const std::vector<std::string>& args, const std::filesystem::path& log);

// Certificates for 127.0.0.1 and localhost, made once per folder:
//   ca.crt            the CA the program is told to trust
//   server.crt/.key   signed by it, for DNS:localhost and IP:127.0.0.1
//   wrong.crt/.key    signed by it, for another name only
//   expired.crt/.key  signed by it, for the right names, ended yesterday
//   rogue-ca.crt, rogue.crt/.key  another CA and a server certificate of it
//   client.crt/.key   self-signed, common name "orderkit", key owner-only
// `error` says what failed when Make returns false.
class TestPki {
 public:
  explicit TestPki(std::filesystem::path dir) : dir_(std::move(dir)) {}
  bool Make(std::string& error);
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  bool Sign(const std::string& ca, const std::string& name, const std::string& subject,
            const std::string& alt_names, const std::string& days, std::string& error);
  std::filesystem::path dir_;
};

// A ser2net of the test's own: `connection_body` is the YAML of one
// connection after "connection: &c\n" with "@PORT@" standing for a free
// loopback port. Start waits until it accepts.
class Ser2net {
 public:
  ~Ser2net();
  bool Start(const std::filesystem::path& dir, const std::string& connection_body,
             std::string& error);
  uint16_t port() const { return port_; }
  std::string Output() const;
  void Stop();
  // Ends it at once, as a crash or a power cut would: no goodbye on the wire.
  void Kill();

 private:
  pid_t pid_ = 0;
  uint16_t port_ = 0;
  std::filesystem::path out_;
};

// `openssl s_server` of the test's own on a free loopback port, with the
// options given after -accept (its certificate, -verify, -rev, ...). Start
// waits until it accepts.
class OpensslServer {
 public:
  ~OpensslServer();
  bool Start(const std::filesystem::path& dir, const std::vector<std::string>& options,
             std::string& error);
  uint16_t port() const { return port_; }
  std::string Output() const;
  void Stop();

 private:
  pid_t pid_ = 0;
  uint16_t port_ = 0;
  std::filesystem::path out_;
};

}  // namespace orderkit::serial::testing
