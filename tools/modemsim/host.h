#pragma once
// The far side of a call: whatever answers once the modem has connected.
// The modem feeds it the program's bytes and takes its answers; it never
// blocks. OrderHost (order_host.h) is the ordering host.
#include <cstdint>
#include <string>
#include <string_view>

namespace orderkit::modemsim {

struct CallInfo {
  std::string dial_command;  // the command line that dialed, as received, e.g. "ATDT,18005551234"
  int32_t speed = 0;         // the speed reported with CONNECT
};

class Host {
 public:
  virtual ~Host() = default;
  // A call starts.
  virtual void Connect(const CallInfo& call) = 0;
  // Bytes from the program while connected.
  virtual void Receive(std::string_view bytes) = 0;
  // Runs what is due and returns the bytes for the program.
  virtual std::string Transmit() = 0;
  // The line dropped (either side); ends whatever runs.
  virtual void Hangup() = 0;
  // The host wants the line dropped.
  virtual bool WantsHangup() const = 0;
  // Monotonic time of the next timed action, -1 when none waits.
  virtual int64_t NextDueMs() const = 0;
  // A descriptor that polls readable when Transmit has something new (a
  // helper process's output), -1 when none.
  virtual int WaitFd() const = 0;
};

}  // namespace orderkit::modemsim
