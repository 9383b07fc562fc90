#pragma once
// Where the ordering host keeps what it receives: one folder per call
// ("call-001", "call-002", ... never reusing one that exists, so a restart
// adds to the inbox) and the log "host.log" of every call. Shared by the
// hosts of all simulated ports; safe to use from several threads.
#include <functional>
#include <mutex>
#include <string>

#include "platform/clock.h"

namespace orderkit::modemsim {

class Inbox {
 public:
  Inbox(std::string dir, platform::Clock& clock);

  // Creates the folder (and its parents) when missing; false with a reason.
  bool Prepare(std::string& error);

  // Claims the next call folder and returns its name ("call-001"), or ""
  // with the reason in `error`.
  std::string NewCall(std::string& error);

  // Appends one time-stamped line to host.log (and hands it to the mirror).
  void Log(const std::string& line);
  // Also sends every log line, time-stamped, here (the simulator's --log).
  void SetMirror(std::function<void(const std::string&)> mirror);

  const std::string& Dir() const { return dir_; }
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  std::string LogPath() const { return PathOf("host.log"); }

 private:
  std::string dir_;
  platform::Clock& clock_;
  std::mutex mu_;
  std::function<void(const std::string&)> mirror_;
};

}  // namespace orderkit::modemsim
