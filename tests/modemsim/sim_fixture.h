#pragma once
// Helpers for the simulator's tests: a scoped temporary folder, reading a
// descriptor until a text arrives, and lrzsz's `sz` as a real ZMODEM
// sender on a pseudo-terminal of its own.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace orderkit::modemsim::testing {

using orderkit::testing::ReadFile;
using orderkit::testing::TempDir;
using orderkit::testing::WriteFile;
// Bytes that exercise ZMODEM's escaping: every byte value, then noise.
std::string SampleOrderBytes(size_t size);

// Reads `fd` until `needle` has arrived or `ms` of real time passed; returns
// everything read. Peers answer at their own pace, so this waits on them,
// never on a time-out of the code under test.
std::string ReadUntil(int fd, std::string_view needle, int ms);
// Reads whatever arrives within `ms`.
std::string ReadFor(int fd, int ms);
void WriteAll(int fd, std::string_view bytes);

// `sz --binary FILE` with its standard input and output on a socket; the
// test pumps `master()` to and from the line.
class SzSender {
 public:
  explicit SzSender(const std::string& file);
  ~SzSender();
  SzSender(const SzSender&) = delete;
  SzSender& operator=(const SzSender&) = delete;
  int master() const { return master_; }
  bool started() const { return pid_ > 0; }
  // Waits for the exit (real time, up to ms); its exit code, or -1 if still running.
  int Wait(int ms);
  void Kill();

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  int exit_code_ = -1;
};

}  // namespace orderkit::modemsim::testing
