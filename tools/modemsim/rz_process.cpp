#include "tools/modemsim/rz_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace orderkit::modemsim {

namespace {

// Bytes rz has not taken yet, beyond which the line's bytes are lost (as a
// real receiver that stopped reading would lose them).
constexpr size_t kMaxQueued = 8 * 1024 * 1024;

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(start, colon - start);
    if (dir.empty()) dir = ".";
    const std::string full = dir + "/" + name;
    struct stat st {};
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(full.c_str(), X_OK) == 0) {
      return full;
    }
    start = colon + 1;
  }
  return "";
}

RzProcess::~RzProcess() { Stop(); }

bool RzProcess::Start(const std::string& program, const std::string& dir,
                      const std::string& log_path, std::string& error) {
  Stop();
  exit_code_ = -1;
  pending_.clear();
  pending_pos_ = 0;
  const std::string exe = FindProgram(program);
  if (exe.empty()) {
    error = program + " not found on PATH (install lrzsz)";
    return false;
  }
  platform::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.Valid() || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0) {
    error = std::string("no pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  char slave_name[128];
  if (::ptsname_r(master.Get(), slave_name, sizeof slave_name) != 0) {
    error = std::string("no pseudo-terminal name: ") + std::strerror(errno);
    return false;
  }
  // Raw from the start: bytes that reach the terminal before rz has set it
  // up must not be echoed or edited.
  platform::UniqueFd slave_fd(::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave_fd.Valid()) {
    error = std::string("cannot open ") + slave_name + ": " + std::strerror(errno);
    return false;
  }
  const int slave = slave_fd.Get();
  termios tio{};
  if (::tcgetattr(slave, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B115200);
    ::tcsetattr(slave, TCSANOW, &tio);
  }
  platform::UniqueFd log(::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  const int log_fd = log.Get();

  // Everything the child needs is ready before fork: after it, only calls
  // that are safe in a child of a threaded process.
  std::vector<std::string> args = {exe, "--binary", "--keep-uppercase", "--restricted",
                                   "--overwrite"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string dir_copy = dir;

  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    if (log_fd >= 0) ::dup2(log_fd, 2);
    ::close_range(3, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    if (::chdir(dir_copy.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::fcntl(master.Get(), F_SETFL, ::fcntl(master.Get(), F_GETFL) | O_NONBLOCK);
  pid_ = pid;
  slave_name_ = slave_name;
  master_ = std::move(master);
  return true;
}

void RzProcess::Write(std::string_view bytes) {
  if (!master_.Valid()) return;
  if (Queued() + bytes.size() > kMaxQueued) return;
  pending_.append(bytes);
  Flush();
}

void RzProcess::Flush() {
  while (master_.Valid() && pending_pos_ < pending_.size()) {
    const ssize_t n =
        ::write(master_.Get(), pending_.data() + pending_pos_, pending_.size() - pending_pos_);
    if (n <= 0) break;  // full for now, or rz is gone
    pending_pos_ += static_cast<size_t>(n);
  }
  if (pending_pos_ == pending_.size()) {
    pending_.clear();
    pending_pos_ = 0;
  } else if (pending_pos_ > 65536) {
    pending_.erase(0, pending_pos_);
    pending_pos_ = 0;
  }
}

bool RzProcess::HasUnread() const {
  if (pid_ < 0 || !master_.Valid()) return false;
  if (Queued() > 0) return true;
  // The count of a terminal's input is asked on its own side; the parent
  // keeps no descriptor of it (rz's last close must reach the master), so
  // it opens one for the question.
  platform::UniqueFd slave(::open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  int unread = 0;
  return slave.Valid() && ::ioctl(slave.Get(), FIONREAD, &unread) == 0 && unread > 0;
}

std::string RzProcess::Read() {
  std::string out;
  if (!master_.Valid()) return out;
  Flush();
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master_.Get(), buf, sizeof buf);
    if (n <= 0) break;  // nothing now, or EIO once rz has closed its side
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void RzProcess::Reap(bool wait) {
  if (pid_ < 0) return;
  int st = 0;
  const pid_t r = ::waitpid(pid_, &st, wait ? 0 : WNOHANG);
  if (r == pid_) {
    exit_code_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    pid_ = -1;
  } else if (r < 0 && errno == ECHILD) {
    pid_ = -1;  // someone else reaped it
  }
}

bool RzProcess::Running() {
  Reap(false);
  return pid_ >= 0;
}

void RzProcess::Stop() {
  if (pid_ >= 0) {
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 40 && pid_ >= 0; ++i) {
      Reap(false);
      if (pid_ >= 0) SleepMs(5);
    }
    if (pid_ >= 0) {
      ::kill(pid_, SIGKILL);
      Reap(true);
    }
  }
  master_.Reset();
  pending_.clear();
  pending_pos_ = 0;
}

}  // namespace orderkit::modemsim
