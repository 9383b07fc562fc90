// Line speeds through the kernel's termios2 interface, which takes any rate
// (BOTHER). Kept apart: <asm/termbits.h> and glibc's <termios.h> cannot
// share a translation unit.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>

namespace orderkit::serial {

namespace {

struct Rate {
  int32_t baud;
  unsigned code;
};

constexpr Rate kRates[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},
    {150, B150},     {300, B300},     {600, B600},     {1200, B1200},
    {1800, B1800},   {2400, B2400},   {4800, B4800},   {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

}  // namespace

// Writes the rate twice, as a code in c_cflag and as a number in the speed fields. 9600 gets the
// code B9600; 250000 is not in the table and goes as BOTHER, where the number counts.
int SetTermiosSpeed(int fd, int32_t baud) {
  if (baud <= 0) return EINVAL;
  struct termios2 t {};
  if (::ioctl(fd, TCGETS2, &t) != 0) return errno;
  unsigned code = BOTHER;
  for (const Rate& r : kRates) {
    if (r.baud == baud) code = r.code;
  }
  // Output and input codes are separate bit fields; both are cleared first, or old bits would mix
  // with the new code.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= code | (code << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(baud);
  t.c_ospeed = static_cast<speed_t>(baud);
  if (::ioctl(fd, TCSETS2, &t) != 0) return errno;
  return 0;
}

int32_t GetTermiosSpeed(int fd) {
  struct termios2 t {};
  if (::ioctl(fd, TCGETS2, &t) != 0) return -1;
  const unsigned code = t.c_cflag & CBAUD;
  if (code == BOTHER) return static_cast<int32_t>(t.c_ospeed);
  for (const Rate& r : kRates) {
    if (r.code == code) return r.baud;
  }
  // A code outside the table, such as B230400, is answered from the number the kernel keeps beside
  // it.
  return static_cast<int32_t>(t.c_ospeed);
}

}  // namespace orderkit::serial
