#pragma once
// A pseudo-terminal pair in raw mode (no echo, no line editing, all eight
// bits through), the way tests meet a serial line: the test or a peer
// plays one end, the code under test opens the other by its path.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace orderkit::testing {

class PtyPair {
 public:
  // The master does not block (a test polls it); `speed` (a termios
  // constant such as B115200, 0: the default) is the line's speed.
  explicit PtyPair(speed_t speed = 0) {
    termios raw{};
    ::cfmakeraw(&raw);
    if (speed != 0) ::cfsetspeed(&raw, speed);
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
      master_ = slave_ = -1;
      return;
    }
    path_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  }
  ~PtyPair() {
    CloseMaster();
    CloseSlave();
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return !path_.empty(); }
  int master() const { return master_; }
  int slave() const { return slave_; }
  // The slave's device path, for code that opens the line by name.
  const std::string& path() const { return path_; }

  // Hangs up the line as the far end going away does.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  // Leaves the slave to whoever opens it by name.
  void CloseSlave() {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
};

}  // namespace orderkit::testing
