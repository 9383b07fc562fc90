#include "tools/modemsim/pty_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace orderkit::modemsim {

int32_t PtyLineSpeed(int master_fd) {
  struct termios2 t {};
  if (::ioctl(master_fd, TCGETS2, &t) != 0) return -1;
  return static_cast<int32_t>(t.c_ospeed);
}

}  // namespace orderkit::modemsim
