#include "platform/spool_job.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "platform/files.h"
#include "platform/termination.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace orderkit::platform {

namespace {

// Without a pidfd (an old kernel) the wait looks at the child this often.
constexpr int64_t kChildPollMs = 100;
constexpr size_t kMaxReason = 70;  // what fits on a line of the message box

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The absolute path of `name` on PATH. Relative entries (an empty one is the
// current folder) are passed over: the folder of the order is no place a
// program to run should come from.
std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      candidate += '/';
      candidate += name;
      struct stat st;
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// One line of printable text from what the spooler wrote: the first line
// that says anything, other bytes as "?", cut to fit a box.
std::string ReasonLine(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line;
    for (size_t i = start; i < end; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '\r') continue;
      line += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : (c == '\t' ? ' ' : '?');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) {
      line.erase(0, first);
      if (line.size() > kMaxReason) line = line.substr(0, kMaxReason - 3) + "...";
      return line;
    }
    start = end + 1;
  }
  return {};
}

// A pipe from the child, of which only the first `limit` bytes are kept:
// the rest is read and dropped, so a child that writes without end neither
// blocks on a full pipe nor costs the program memory.
class BoundedDrain {
 public:
  static constexpr size_t kLimit = 4096;
  // Reads per call, so a child that never stops writing cannot hold the
  // wait in here past its deadline.
  static constexpr int kReadsPerCall = 16;

  UniqueFd read_end, write_end;

  bool Open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    read_end.Reset(fds[0]);
    write_end.Reset(fds[1]);
    return true;
  }
  // Reads what is there now; at the end of the data the pipe is closed
  // (which also takes it out of any epoll set).
  void Drain() {
    char buf[65536];
    for (int i = 0; i < kReadsPerCall && read_end.Valid(); ++i) {
      const ssize_t n = ::read(read_end.Get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        read_end.Reset();
        return;
      }
      const size_t room = kLimit - std::min(kept.size(), kLimit);
      kept.append(buf, std::min(static_cast<size_t>(n), room));
    }
  }
  std::string kept;
};

// A memory file holding `bytes`, read from its start.
UniqueFd MemoryFile(const char* name, std::string_view bytes) {
  UniqueFd fd(::memfd_create(name, MFD_CLOEXEC));
  if (fd.Valid() && (!WriteAll(fd.Get(), bytes) || ::lseek(fd.Get(), 0, SEEK_SET) != 0)) fd.Reset();
  return fd;
}

// Kills the child and collects it; SIGKILL cannot be held off, so this
// wait is short.
void EndChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

struct ChildEnd {
  int error = 0;  // 0 when the child ran to its end
  int status = 0;
  std::string out, err;  // the start of what it wrote
};

ChildEnd Failed(int error) {
  ChildEnd end;
  end.error = error;
  return end;
}

// Watches the child's end and both of its output pipes through one
// descriptor, which the event loop can wait on as on any other.
class ChildWatch {
 public:
  explicit ChildWatch(std::initializer_list<int> fds) : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    for (const int fd : fds) {
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.fd = fd;
      if (fd >= 0 && epoll_.Valid()) ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &e);
    }
  }
  int fd() const { return epoll_.Get(); }

 private:
  UniqueFd epoll_;
};

// Runs `program` with `args`, `input` on its standard input, in the C
// locale (so what it says is plain ASCII that a box can show), and waits
// for its end, at most until `deadline` (kills it then: ETIMEDOUT).
ChildEnd RunChild(const std::string& program, std::vector<std::string> args, std::string_view input,
                  int64_t deadline, EventPump* pump, const Clock* clock) {
  UniqueFd in = MemoryFile("orderkit-print", input);
  BoundedDrain out, err;
  if (!in.Valid() || !out.Open() || !err.Open()) return Failed(errno ? errno : EIO);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string locale = "LC_ALL=C";
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e)
    if (std::string_view(*e).substr(0, 7) != "LC_ALL=") envp.push_back(*e);
  envp.push_back(locale.data());
  envp.push_back(nullptr);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return Failed(errno);
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // dup2 clears O_CLOEXEC on the copies; O_NONBLOCK stays with the pipe's
    // read end only, so the child writes as to any pipe.
    if (::dup2(in.Get(), 0) < 0 || ::dup2(out.write_end.Get(), 1) < 0 ||
        ::dup2(err.write_end.Get(), 2) < 0)
      ::_exit(127);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  in.Reset();
  out.write_end.Reset();
  err.write_end.Reset();
  // Readable when the child has ended; without one the wait goes in slices.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const ChildWatch watch({pidfd.Get(), out.read_end.Get(), err.read_end.Get()});

  const bool in_loop = pump != nullptr && clock != nullptr;
  ChildEnd end;
  for (;;) {
    out.Drain();
    err.Drain();
    const pid_t r = ::waitpid(pid, &end.status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return Failed(errno);
    const int64_t t = in_loop ? clock->MonotonicMs() : WallMs();
    if (t >= deadline) {
      EndChild(pid);
      return Failed(ETIMEDOUT);
    }
    const int64_t until =
        pidfd.Valid() && watch.fd() >= 0 ? deadline : std::min(deadline, t + kChildPollMs);
    if (in_loop) {
      pump->WaitEventsOrReadable(watch.fd(), until);
    } else {
      if (PendingTermination() != 0) {
        EndChild(pid);
        return Failed(EINTR);
      }
      pollfd p{watch.fd(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<int64_t>(until - t, INT_MAX)));
    }
  }
  // What the child wrote before its end; a descendant that kept the pipes
  // open is not waited for.
  out.Drain();
  err.Drain();
  end.out = std::move(out.kept);
  end.err = std::move(err.kept);
  return end;
}

SpoolResult Refused(int error, std::string reason) { return Outcome{error, std::move(reason)}; }

bool Succeeded(const ChildEnd& end) {
  return end.error == 0 && WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0;
}

}  // namespace

bool ValidSpoolQueue(std::string_view queue) {
  if (queue.empty() || queue.size() > 127 || queue.front() == '-' || queue.front() == '.')
    return false;
  return std::all_of(queue.begin(), queue.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '@' || c == '/';
  });
}

std::string SpoolJobId(std::string_view lp_output) {
  constexpr std::string_view kLead = "request id is ";
  const size_t at = lp_output.find(kLead);
  if (at == std::string_view::npos) return {};
  std::string_view id = lp_output.substr(at + kLead.size());
  id = id.substr(0, id.find_first_of(" \r\n"));
  // A job id is a queue name, "-" and the job's number.
  const size_t dash = id.rfind('-');
  if (dash == std::string_view::npos || dash + 1 == id.size() ||
      !ValidSpoolQueue(id.substr(0, dash)))
    return {};
  const std::string_view number = id.substr(dash + 1);
  if (number.size() > 10 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  return std::string(id);
}

SpoolResult SubmitSpoolJob(const SpoolRequest& request, int timeout_ms, EventPump* pump,
                           const Clock* clock) {
  if (!request.queue.empty() && !ValidSpoolQueue(request.queue))
    return Refused(EINVAL, ReasonLine("Not a print queue name: \"" + request.queue + "\""));
  const std::string lp = FindProgram("lp");
  if (lp.empty())
    return Refused(ENOENT, "lp was not found (the Debian package cups-client has it)");

  std::vector<std::string> args = {"lp"};
  if (!request.queue.empty()) args.insert(args.end(), {"-d", request.queue});
  if (!request.title.empty()) args.insert(args.end(), {"-t", request.title});
  args.insert(args.end(), {"-o", "raw"});
  const bool in_loop = pump != nullptr && clock != nullptr;
  const int64_t deadline = (in_loop ? clock->MonotonicMs() : WallMs()) + timeout_ms;
  const ChildEnd end = RunChild(lp, std::move(args), request.job, deadline, pump, clock);
  if (end.error == ETIMEDOUT) {
    return Refused(ETIMEDOUT, "The print spooler did not answer within " +
                                  std::to_string((timeout_ms + 999) / 1000) + " seconds");
  }
  if (end.error != 0) return Refused(end.error, {});
  if (Succeeded(end)) return {Outcome{}, SpoolJobId(end.out)};

  // lp says a queue "does not exist" when it cannot reach the scheduler at
  // all; lpstat tells the two apart.
  const std::string lpstat = FindProgram("lpstat");
  if (!lpstat.empty()) {
    const int64_t now = in_loop ? clock->MonotonicMs() : WallMs();
    const ChildEnd check =
        RunChild(lpstat, {"lpstat", "-r"}, {}, std::max(deadline, now + 1000), pump, clock);
    if (Succeeded(check) && check.out.find("not running") != std::string::npos)
      return Refused(EIO, "lp: the print scheduler (CUPS) is not running");
  }
  std::string reason = ReasonLine(end.err);
  if (reason.empty()) {
    reason = WIFEXITED(end.status)
                 ? "lp ended with status " + std::to_string(WEXITSTATUS(end.status))
                 : "lp was ended by signal " + std::to_string(WTERMSIG(end.status));
  }
  return Refused(EIO, reason);
}

}  // namespace orderkit::platform
