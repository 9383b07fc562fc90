#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/spool_job.h"

namespace orderkit::platform {

namespace {

constexpr int64_t kDevicePollMs = 100;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int PrinterPortNumber(const std::string& target) {
  if (target == "LPT1:") return 1;
  if (target == "LPT2:") return 2;
  if (target == "LPT3:") return 3;
  return 0;
}

PrinterOutput::PrinterOutput(const PrinterPortMap& ports, int device_timeout_ms)
    : ports_(ports), device_timeout_ms_(device_timeout_ms) {}

PrinterOutput::~PrinterOutput() { static_cast<void>(Close()); }  // no one is left to tell

void PrinterOutput::SetTarget(const std::string& target) {
  static_cast<void>(Close());
  Abandon();  // whatever Close could not finish belongs to the old target
  target_ = target;
}

Outcome PrinterOutput::Open() {
  spool_job_id_.clear();
  const int port = PrinterPortNumber(target_);
  UniqueFd fd;
  if (port != 0) {
    const std::string& setting = ports_[static_cast<size_t>(port - 1)];
    if (setting.compare(0, sizeof kSpoolPrefix - 1, kSpoolPrefix) == 0) {
      queue_ = setting.substr(sizeof kSpoolPrefix - 1);
      // A name lp could take for an option never reaches it.
      if (!queue_.empty() && !ValidSpoolQueue(queue_))
        return Outcome::Failed(EINVAL, "Not a print queue name (Printers section of TELVANE.INI)");
      spool_job_.clear();
      spooling_ = true;
      return {};
    }
    if (setting.empty()) return Outcome::Failed(ENOENT, "");
    // A port is written from the start and never created: a missing device
    // must fail, not turn into a plain file where the device should be.
    // Non-blocking, so a printer that is off line times out instead of
    // hanging the program.
    fd.Reset(::open(setting.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  } else {
    fd.Reset(::open(ResolvePath(target_).c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600));
  }
  if (!fd.Valid()) return Outcome::Failed(errno, "");
  struct stat st;
  regular_file_ = ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode);
  fd_ = std::move(fd);
  return {};
}

int64_t PrinterOutput::Now() const { return pump_ && clock_ ? clock_->MonotonicMs() : NowMs(); }

Outcome PrinterOutput::WaitSlice(int64_t deadline) {
  const int64_t slice = std::min(deadline - Now(), kDevicePollMs);
  pollfd p{fd_.Get(), POLLOUT, 0};
  int r;
  if (pump_ && clock_) {
    // The device cannot wake the event loop, so events run for a slice and
    // then the device is asked again.
    pump_->WaitEvents(Now() + slice);
    r = ::poll(&p, 1, 0);
  } else {
    r = ::poll(&p, 1, static_cast<int>(slice));
    // Some drivers report ready without being so; a short pause keeps a
    // refusing device from spinning the processor.
    if (r > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (r < 0 && errno != EINTR) return Outcome::Failed(errno, "");
  if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return Outcome::Failed(EIO, "");
  return {};
}

Outcome PrinterOutput::Write(std::string_view bytes, size_t& done) {
  if (!is_open()) {
    if (Outcome opened = Open(); !opened) return opened;
  }
  if (done > bytes.size()) done = bytes.size();
  if (spooling_) {
    spool_job_.append(bytes.substr(done));
    done = bytes.size();
    return {};
  }
  int64_t stalled_until = -1;  // the time-out of a device that takes nothing
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_.Get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      stalled_until = -1;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (stalled_until < 0) stalled_until = Now() + device_timeout_ms_;
      if (Now() >= stalled_until) return Outcome::Failed(ETIMEDOUT, "");
      if (Outcome waited = WaitSlice(stalled_until); !waited) return waited;
      continue;
    }
    return Outcome::Failed(n < 0 ? errno : EIO, "");
  }
  return {};
}

Outcome PrinterOutput::SubmitSpoolJob() {
  SpoolRequest request{queue_, job_title_, spool_job_};
  SpoolResult result = platform::SubmitSpoolJob(request, device_timeout_ms_, pump_, clock_);
  spool_job_id_ = std::move(result.value);
  return result;
}

Outcome PrinterOutput::Close() {
  if (spooling_) {
    if (Outcome submitted = SubmitSpoolJob(); !submitted) return submitted;
    spooling_ = false;
    spool_job_.clear();
  }
  if (fd_.Valid()) {
    if (regular_file_ && ::fdatasync(fd_.Get()) != 0 && errno != EINVAL)
      return Outcome::Failed(errno, "");
    if (fd_.Close() != 0 && errno != EINTR) return Outcome::Failed(errno, "");
  }
  return {};
}

void PrinterOutput::Abandon() {
  spooling_ = false;
  spool_job_.clear();
  fd_.Reset();
}

}  // namespace orderkit::platform
