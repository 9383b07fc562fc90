/*
 * Gives each call a folder of its own under one inbox and appends time-stamped lines to a log
 * beside them. One mutex covers claiming a folder, writing a line and changing the mirror. Prepare
 * takes no lock itself, which lets NewCall run it with the mutex held.
 */
#include "tools/modemsim/inbox.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace orderkit::modemsim {

Inbox::Inbox(std::string dir, platform::Clock& clock) : dir_(std::move(dir)), clock_(clock) {
  if (dir_.empty()) dir_ = ".";
}

bool Inbox::Prepare(std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec || !std::filesystem::is_directory(dir_)) {
    error = "cannot create the inbox " + dir_ + ": " + (ec ? ec.message() : "not a folder");
    return false;
  }
  return true;
}

std::string Inbox::NewCall(std::string& error) {
  std::lock_guard<std::mutex> lock(mu_);
  if (std::string e; !Prepare(e)) {
    error = e;
    return "";
  }
  for (int n = 1; n < 100000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "call-%03d", n);
    const std::string path = PathOf(name);
    // mkdir tests and claims a name in one step, so another process cannot take it in between.
    // With call-001 and call-002 present, two EEXIST results lead to call-003.
    if (::mkdir(path.c_str(), 0700) == 0) return name;
    if (errno != EEXIST) {
      error = "cannot create " + path + ": " + std::strerror(errno);
      return "";
    }
  }
  error = "no free call folder in " + dir_;
  return "";
}

void Inbox::Log(const std::string& line) {
  const platform::DateTime t = clock_.Now();
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%02d ", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.hundredths);
  std::lock_guard<std::mutex> lock(mu_);
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  std::ofstream out(LogPath(), std::ios::app | std::ios::binary);
  out << stamp << line << '\n';
  // Runs with mu_ held, so the mirror must not call back into Log, NewCall or SetMirror.
  if (mirror_) mirror_(std::string(stamp) + line);
}

void Inbox::SetMirror(std::function<void(const std::string&)> mirror) {
  std::lock_guard<std::mutex> lock(mu_);
  mirror_ = std::move(mirror);
}

}  // namespace orderkit::modemsim
