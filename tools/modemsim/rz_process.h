#pragma once
// A ZMODEM receiver (lrzsz's `rz`) run as a child on a pseudo-terminal of
// its own, in a given folder. The host pumps the line's bytes in with
// Write and takes rz's answers with Read; neither blocks. The destructor
// (and Stop) ends the child and reaps it.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace orderkit::modemsim {

class RzProcess {
 public:
  RzProcess() = default;
  ~RzProcess();
  RzProcess(const RzProcess&) = delete;
  RzProcess& operator=(const RzProcess&) = delete;

  // Starts `program` (found on PATH, normally "rz") in `dir` with its
  // messages appended to `log_path`. False with a reason.
  bool Start(const std::string& program, const std::string& dir, const std::string& log_path,
             std::string& error);

  // Queues bytes for rz and sends what it takes now.
  void Write(std::string_view bytes);
  // Sends what is still queued, returns what rz has written.
  std::string Read();

  // True while the child has not exited. Reaps it when it has.
  bool Running();
  // The exit code once it ended (-1 while running, 128+n after signal n).
  int ExitCode() const { return exit_code_; }
  // Ends the child (SIGTERM, then SIGKILL) and reaps it.
  void Stop();

  // The pseudo-terminal's descriptor (readable when rz wrote), -1 when none.
  int Fd() const { return master_.Get(); }
  size_t Queued() const { return pending_.size() - pending_pos_; }
  // True while rz has bytes it has not read yet: queued here, or waiting
  // on its terminal. A pump on a manual clock holds virtual time while
  // this is so, since rz takes them in real time.
  bool HasUnread() const;

 private:
  void Flush();
  void Reap(bool wait);

  pid_t pid_ = -1;
  platform::UniqueFd master_;
  std::string slave_name_;
  int exit_code_ = -1;
  std::string pending_;
  size_t pending_pos_ = 0;
};

// The full path of a program on PATH, or "" when it is not there.
std::string FindProgram(const std::string& name);

}  // namespace orderkit::modemsim
