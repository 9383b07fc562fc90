#pragma once
// Printer output: a printer port (LPT1: to LPT3:) or a file. What a port is
// on this host comes from the shell's settings as a device or file path, or
// "spool:QUEUE" ("spool:" for the default queue) to hand the printout to the
// system's print spooler (`lp`, run with an argument list, never a shell;
// platform/spool_job.h). Every failure keeps its errno, and its text is the
// spooler's own reason where it gave one ("" for a device or file, whose
// errno says it all), so the caller can show it and retry.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/outcome.h"
#include "platform/unique_fd.h"

namespace orderkit::platform {

// The device, file or spooler setting of printers 1 to 3 ("" when unset).
using PrinterPortMap = std::array<std::string, 3>;

// 1 to 3 for exactly "LPT1:", "LPT2:" and "LPT3:"; 0 for anything else,
// which names a file.
int PrinterPortNumber(const std::string& target);

inline constexpr char kSpoolPrefix[] = "spool:";
// How long a device may refuse data before a write fails with ETIMEDOUT.
inline constexpr int kDefaultDeviceTimeoutMs = 10000;

class PrinterOutput {
 public:
  // `ports` is the settings' own table, kept by reference and read at each
  // open; it must outlive the output.
  explicit PrinterOutput(const PrinterPortMap& ports,
                         int device_timeout_ms = kDefaultDeviceTimeoutMs);
  ~PrinterOutput();  // ends the output as Close does
  PrinterOutput(const PrinterOutput&) = delete;
  PrinterOutput& operator=(const PrinterOutput&) = delete;

  // While a device refuses data, let the program's events run through
  // `pump` (the time-out then counts on `clock`) instead of blocking in the
  // kernel. nullptr for either goes back to a plain blocking wait.
  void SetWaiter(EventPump* pump, const Clock* clock) {
    pump_ = pump;
    clock_ = clock;
  }

  // The name spooled jobs carry at the spooler (none by default).
  void SetJobTitle(std::string title) { job_title_ = std::move(title); }

  // Ends any output open on the previous target (as Close) and names the new one.
  void SetTarget(const std::string& target);
  const std::string& target() const { return target_; }

  // Writes bytes[done..] to the target, opening it on first use: a port
  // from the start, a file for appending (created owner-only). `done`
  // advances by what was written, so calling again after a failure goes on
  // with the part still unwritten.
  Outcome Write(std::string_view bytes, size_t& done);

  // Ends the output: flushes and closes a device or file, or hands a
  // spooled job to the spooler (EIO when it refused the job). Calling it
  // again retries what failed.
  Outcome Close();

  // Drops the output without printing anything still held for the spooler.
  void Abandon();

  bool is_open() const { return fd_.Valid() || spooling_; }
  // The spooler's id of the job the last Close handed on ("office-12"),
  // when it gave one; "" otherwise. A spooled job is queued, not printed.
  const std::string& spool_job_id() const { return spool_job_id_; }

 private:
  Outcome Open();
  int64_t Now() const;
  // Waits until the device may take data again or a slice of time passed;
  // fails when the device reports a fault.
  Outcome WaitSlice(int64_t deadline);
  Outcome SubmitSpoolJob();

  const PrinterPortMap& ports_;
  int device_timeout_ms_;
  EventPump* pump_ = nullptr;
  const Clock* clock_ = nullptr;
  std::string target_;
  UniqueFd fd_;
  bool regular_file_ = false;
  bool spooling_ = false;
  std::string queue_;      // spooler destination, empty for the default
  std::string spool_job_;  // what the spooler gets at Close
  std::string job_title_;
  std::string spool_job_id_;
};

}  // namespace orderkit::platform
