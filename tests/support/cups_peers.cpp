#include "support/cups_peers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/temp_dir.h"
#include "support/wait_until.h"

extern char** environ;

namespace orderkit::testing {

namespace fs = std::filesystem;

namespace {

// Runs a program to its end; its exit status, or -1.
int Run(const std::vector<std::string>& args, const fs::path& output) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string MissingCupsPeer() {
  if (::access(kCupsd, X_OK) != 0) return std::string(kCupsd) + " is missing: install cups-daemon";
  if (::access(kLpadmin, X_OK) != 0)
    return std::string(kLpadmin) + " is missing: install cups-client";
  if (::access(kSocketBackend, X_OK) != 0)
    return std::string(kSocketBackend) + " is missing: install cups";
  if (::access("/usr/bin/lp", X_OK) != 0) return "lp is missing: install cups-client";
  return {};
}

DeviceListener::DeviceListener() : stop_(::eventfd(0, EFD_CLOEXEC)) {
  listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_.Get(), 4) != 0 ||
      ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return;
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
}

DeviceListener::~DeviceListener() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(stop_.Get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

std::string DeviceListener::Received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

void DeviceListener::Run() {
  platform::UniqueFd client;
  for (;;) {
    pollfd fds[2] = {{stop_.Get(), POLLIN, 0},
                     {client.Valid() ? client.Get() : listener_.Get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents) return;
    if (!fds[1].revents) continue;
    if (!client.Valid()) {
      client.Reset(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      continue;
    }
    char buf[4096];
    const ssize_t n = ::read(client.Get(), buf, sizeof buf);
    if (n <= 0) {
      client.Reset();
      continue;
    }
    std::lock_guard<std::mutex> lock(mu_);
    received_.append(buf, static_cast<size_t>(n));
  }
}

void Scheduler::Start(const fs::path& dir) {
  dir_ = dir;
  for (const char* sub : {"spool", "cache", "state", "log"}) fs::create_directories(dir / sub);
  // Backends run as the scheduler's user, which must reach the spool.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  socket_ = (dir / "cups.sock").string();
  WriteFile(dir / "cupsd.conf", "Listen " + socket_ +
                                    "\nLogLevel debug\nWebInterface No\nBrowsing Off\n"
                                    "DirtyCleanInterval 0\nDefaultAuthType None\n"
                                    "<Location />\n  Order allow,deny\n  Allow all\n"
                                    "</Location>\n");
  const std::string d = dir.string();
  WriteFile(dir / "cups-files.conf",
            "ServerRoot " + d + "\nRequestRoot " + d + "/spool\nCacheDir " + d +
                "/cache\nStateDir " + d + "/state\nTempDir " + d + "/spool\nErrorLog " + d +
                "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
                "/log/page_log\nSystemGroup root\n");
  std::vector<std::string> args = {
      kCupsd, "-f", "-c", (dir / "cupsd.conf").string(), "-s", (dir / "cups-files.conf").string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = (dir / "cupsd.out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  ASSERT_EQ(posix_spawn(&pid_, kCupsd, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  setenv("CUPS_SERVER", socket_.c_str(), 1);
  ASSERT_TRUE(WaitUntil([this] { return fs::exists(socket_); }, 10000))
      << "cupsd did not come up: " << ReadFile(out) << ReadFile(dir / "log/error_log");
}

void Scheduler::AddRawQueue(const std::string& name, int port) {
  const fs::path out = dir_ / "lpadmin.out";
  ASSERT_EQ(
      Run({kLpadmin, "-p", name, "-E", "-v", "socket://127.0.0.1:" + std::to_string(port)}, out), 0)
      << ReadFile(out);
}

void Scheduler::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
}

std::string Scheduler::JobRecord(int id) const {
  char name[16];
  std::snprintf(name, sizeof name, "c%05d", id);
  return ReadFile(dir_ / "spool" / name);
}

}  // namespace orderkit::testing
