#include "serial/tty/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>

#include "platform/cleanup.h"
#include "platform/unique_fd.h"

namespace orderkit::serial {

namespace {

constexpr int32_t kMaxPid = 4194304;  // the kernel's limit for process ids

// The lock files this process holds: a lock with our own id that is not
// among them was left by an earlier process that had our number.
std::mutex g_mu;
std::set<std::string>& Ours() {
  static std::set<std::string> ours;
  return ours;
}

bool IsOurs(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mu);
  return Ours().count(path) != 0;
}

// The same paths again where a signal handler may read them: fixed slots,
// each free (0), being changed (1) or holding a path (2). A program holds
// one or two locks; one beyond the slots is only left to the stale rule.
constexpr int kSlots = 8;
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
Slot g_slots[kSlots];

void Enlist(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (Slot& slot : g_slots) {
    int free = 0;
    if (!slot.state.compare_exchange_strong(free, 1)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(2);
    // However the program ends, a held lock goes with it.
    platform::AddCleanupStep(RemoveHeldLocksNow);
    return;
  }
}

void Delist(const std::string& path) {
  for (Slot& slot : g_slots) {
    int held = 2;
    if (!slot.state.compare_exchange_strong(held, 1)) continue;
    if (path == slot.path) {
      slot.state.store(0);
      return;
    }
    slot.state.store(2);
  }
}

std::string ErrorText(int err) { return std::strerror(err); }

// A device held by someone else, or by a lock file we cannot make sense of.
platform::Outcome HeldBy(std::string why) {
  return platform::Outcome::Failed(EBUSY, std::move(why));
}
// A device nobody else holds, though no lock of ours could be made.
platform::Outcome Untaken(int err, std::string why) {
  return platform::Outcome::Failed(err == EBUSY ? EIO : err, std::move(why));
}

// Reads a lock file without following a link to somewhere else; 0 or errno.
int ReadLock(const std::string& path, std::string& text, struct stat& st) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) return errno;
  if (::fstat(fd.Get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  char buf[64];
  const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
  if (n < 0) return errno;
  text.assign(buf, static_cast<size_t>(n));
  return 0;
}

std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string Flat(std::string name) {
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string SystemLockFolder() {
  struct stat st {};
  if (::stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode)) return "/run/lock";
  return "/var/lock";
}

std::string LockFileName(const std::string& device_path) {
  if (device_path.empty()) return "";
  char* resolved = ::realpath(device_path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string path = resolved;
  std::free(resolved);
  std::string name;
  if (path.rfind("/dev/", 0) == 0) {
    name = path.substr(5);
  } else {
    name = LastPart(path);
  }
  if (name.empty()) return "";
  return "LCK.." + Flat(name);
}

std::vector<std::string> OtherLockFileNames(const std::string& device_path) {
  std::vector<std::string> names;
  const std::string ours = LockFileName(device_path);
  if (ours.empty()) return names;
  auto add = [&](const std::string& name) {
    if (name.empty()) return;
    const std::string file = "LCK.." + Flat(name);
    if (file == ours || std::find(names.begin(), names.end(), file) != names.end()) return;
    names.push_back(file);
  };
  std::error_code ec;
  const std::string given = std::filesystem::absolute(device_path, ec).lexically_normal().string();
  if (!ec) add(given.rfind("/dev/", 0) == 0 ? given.substr(5) : given);
  add(LastPart(device_path));
  char* resolved = ::realpath(device_path.c_str(), nullptr);
  if (resolved != nullptr) {
    add(LastPart(resolved));
    std::free(resolved);
  }
  return names;
}

pid_t LiveHolder(const std::string& folder, const std::string& name) {
  std::string text;
  struct stat st {};
  if (ReadLock(folder + "/" + name, text, st) != 0) return 0;
  const pid_t pid = ParseLockFile(text);
  if (pid <= 0 || pid == ::getpid()) return 0;
  return ::kill(pid, 0) == 0 || errno == EPERM ? pid : 0;
}

std::string LockFileText(pid_t pid) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%10d\n", static_cast<int>(pid));
  return buf;
}

pid_t ParseLockFile(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  size_t j = i;
  int64_t value = 0;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
    value = value * 10 + (text[j] - '0');
    if (value > INT_MAX) return 0;
    ++j;
  }
  if (j > i) {
    const bool ends = j == text.size() || text[j] == '\n' || text[j] == ' ' || text[j] == '\r';
    return ends ? static_cast<pid_t>(value) : 0;
  }
  if (text.size() == 4) {
    int32_t binary = 0;
    std::memcpy(&binary, text.data(), 4);
    // Text that happens to be four bytes long makes a number beyond any id.
    return binary > 0 && binary <= kMaxPid ? static_cast<pid_t>(binary) : 0;
  }
  return 0;
}

void RemoveHeldLocksNow() {
  for (Slot& slot : g_slots) {
    if (slot.state.load() == 2) ::unlink(slot.path);
  }
}

UucpLock::UucpLock(UucpLock&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), dev_(other.dev_), ino_(other.ino_) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::exchange(other.path_, std::string());
    dev_ = other.dev_;
    ino_ = other.ino_;
  }
  return *this;
}

platform::OutcomeOf<std::string> UucpLock::Acquire(const std::string& folder,
                                                   const std::string& name) {
  Release();
  std::string note;  // what was found on the way to a lock of ours
  const std::string path = folder + "/" + name;
  const pid_t self = ::getpid();
  // A few rounds: a stale lock removed, or one that vanished while we read
  // it, sends us back to creating ours.
  for (int round = 0; round < 3; ++round) {
    platform::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.Valid()) {
      ::fchmod(fd.Get(), 0644);  // whatever the umask says
      struct stat st {};
      if (WriteAll(fd.Get(), LockFileText(self)) && ::fstat(fd.Get(), &st) == 0) {
        path_ = path;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        std::lock_guard<std::mutex> lock(g_mu);
        Ours().insert(path);
        Enlist(path);
        return {platform::Outcome{}, std::move(note)};
      }
      const int err = errno;
      ::unlink(path.c_str());  // a half-written lock would block everyone
      return Untaken(err, "no lock file taken (" + ErrorText(err) + ")");
    }
    const int err = errno;
    struct stat there {};
    if (err != EEXIST && ::lstat(path.c_str(), &there) != 0) {
      // Not our folder to write (no lock group, read-only, missing): the
      // device is still free as far as anyone's lock says.
      return Untaken(err, "no lock file taken (" + ErrorText(err) + ")");
    }
    // A lock is there (a system may report a folder we cannot write
    // before the file that exists): it is looked at all the same.

    std::string text;
    struct stat found {};
    if (const int rerr = ReadLock(path, text, found); rerr != 0) {
      if (rerr == ENOENT) continue;
      return HeldBy("lock file cannot be read (" + ErrorText(rerr) + ")");
    }
    const pid_t pid = ParseLockFile(text);
    if (pid <= 0) {
      // Empty or garbled: perhaps another program is writing it right now.
      return HeldBy("lock file unreadable");
    }
    const std::string who = std::to_string(pid);
    const bool stale = pid == self ? !IsOurs(path) : ::kill(pid, 0) != 0 && errno == ESRCH;
    if (!stale) {
      return HeldBy(pid == self ? "in use by this program" : "locked by process " + who);
    }
    // Remove the very file we read, not one that replaced it meanwhile.
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0 || now.st_dev != found.st_dev ||
        now.st_ino != found.st_ino)
      continue;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      const int uerr = errno;
      return Untaken(
          uerr, "stale lock of process " + who + " cannot be removed (" + ErrorText(uerr) + ")");
    }
    note = "stale lock of process " + who + " removed";
  }
  return HeldBy("lock file keeps changing");
}

void UucpLock::Release() {
  if (path_.empty()) return;
  std::string text;
  struct stat st {};
  if (ReadLock(path_, text, st) == 0 && st.st_dev == dev_ && st.st_ino == ino_ &&
      ParseLockFile(text) == ::getpid())
    ::unlink(path_.c_str());
  {
    std::lock_guard<std::mutex> lock(g_mu);
    Ours().erase(path_);
    Delist(path_);
  }
  path_.clear();
}

}  // namespace orderkit::serial
