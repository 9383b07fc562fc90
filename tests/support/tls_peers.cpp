#include "support/tls_peers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/net_peers.h"

extern char** environ;

namespace orderkit::serial::testing {

namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::filesystem::path& out, bool append) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, const std::filesystem::path& log) {
  const pid_t pid = Spawn(args, log, true);
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool TestPki::Sign(const std::string& ca, const std::string& name, const std::string& subject,
                   const std::string& alt_names, const std::string& days, std::string& error) {
  const std::filesystem::path log = dir_ / "openssl.log";
  const std::string ext = File(name + ".ext");
  std::ofstream(ext) << "subjectAltName=" << alt_names << "\n";
  if (RunProgram({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", File(name + ".key"),
                  "-out", File(name + ".csr"), "-subj", subject},
                 log) != 0 ||
      RunProgram({"openssl", "x509", "-req", "-in", File(name + ".csr"), "-CA", File(ca + ".crt"),
                  "-CAkey", File(ca + ".key"), "-CAcreateserial", "-out", File(name + ".crt"),
                  "-days", days, "-extfile", ext},
                 log) != 0) {
    error = "openssl could not make " + name + " (package openssl): " + Slurp(log);
    return false;
  }
  return true;
}

bool TestPki::Make(std::string& error) {
  if (std::filesystem::exists(dir_ / "client.crt")) return true;
  std::filesystem::create_directories(dir_);
  const std::filesystem::path log = dir_ / "openssl.log";
  for (const char* ca : {"ca", "rogue-ca"}) {
    if (RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                    File(std::string(ca) + ".key"), "-out", File(std::string(ca) + ".crt"), "-days",
                    "3650", "-subj", std::string("/CN=ORDERKIT test ") + ca},
                   log) != 0) {
      error = "openssl could not make a CA (package openssl): " + Slurp(log);
      return false;
    }
  }
  const std::string ours = "DNS:localhost,IP:127.0.0.1";
  if (!Sign("ca", "server", "/CN=localhost", ours, "3650", error) ||
      !Sign("ca", "wrong", "/CN=elsewhere.example", "DNS:elsewhere.example", "3650", error) ||
      !Sign("ca", "expired", "/CN=localhost", ours, "-1", error) ||
      !Sign("rogue-ca", "rogue", "/CN=localhost", ours, "3650", error)) {
    return false;
  }
  if (RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                  File("client.key.new"), "-out", File("client.crt.new"), "-days", "3650", "-subj",
                  "/CN=orderkit"},
                 log) != 0) {
    error = "openssl could not make the client certificate: " + Slurp(log);
    return false;
  }
  ::chmod(File("client.key.new").c_str(), 0600);
  std::filesystem::rename(dir_ / "client.key.new", dir_ / "client.key");
  std::filesystem::rename(dir_ / "client.crt.new", dir_ / "client.crt");
  return true;
}

Ser2net::~Ser2net() { Stop(); }

void Ser2net::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
}

void Ser2net::Kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
}

std::string Ser2net::Output() const { return Slurp(out_); }

bool Ser2net::Start(const std::filesystem::path& dir, const std::string& connection_body,
                    std::string& error) {
  Stop();
  port_ = ClosedLoopbackPort();
  std::string body = connection_body;
  for (size_t at; (at = body.find("@PORT@")) != std::string::npos;) {
    body.replace(at, 6, std::to_string(port_));
  }
  const std::filesystem::path yaml = dir / ("ser2net-" + std::to_string(port_) + ".yaml");
  std::ofstream(yaml) << "connection: &c\n" << body;
  out_ = dir / ("ser2net-" + std::to_string(port_) + ".out");
  pid_ = Spawn({"ser2net", "-n", "-d", "-c", yaml.string()}, out_, false);
  if (pid_ < 0) {
    pid_ = 0;
    error = "cannot start ser2net (package ser2net)";
    return false;
  }
  for (int i = 0; i < 200; ++i) {
    if (LoopbackAccepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  error = "ser2net does not accept: " + Output();
  return false;
}

OpensslServer::~OpensslServer() { Stop(); }

void OpensslServer::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
}

std::string OpensslServer::Output() const { return Slurp(out_); }

bool OpensslServer::Start(const std::filesystem::path& dir, const std::vector<std::string>& options,
                          std::string& error) {
  Stop();
  port_ = ClosedLoopbackPort();
  std::vector<std::string> args = {"openssl", "s_server", "-accept",
                                   "127.0.0.1:" + std::to_string(port_)};
  args.insert(args.end(), options.begin(), options.end());
  out_ = dir / ("s_server-" + std::to_string(port_) + ".out");
  pid_ = Spawn(args, out_, false);
  if (pid_ < 0) {
    pid_ = 0;
    error = "cannot start openssl s_server (package openssl)";
    return false;
  }
  for (int i = 0; i < 200; ++i) {
    if (LoopbackAccepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  error = "openssl s_server does not accept: " + Output();
  return false;
}

}  // namespace orderkit::serial::testing
