/*
 * Decides whether a path leads to the system console or to the terminal this program runs on. Both
 * questions are answered by device number, not by name: the path is resolved to its number, a list
 * of forbidden numbers is built from what the kernel reports, and the one is looked up in the
 * other. The lists are built anew on each call, so nothing is cached between calls.
 */
#include "serial/tty/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/unique_fd.h"

namespace orderkit::serial {

namespace {

constexpr unsigned kVtMajor = 4;  // /dev/tty0 to /dev/tty63
constexpr unsigned kVtCount = 64;
constexpr unsigned kTtyAuxMajor = 5;  // /dev/console is 5:1
constexpr unsigned kConsoleMinor = 1;
constexpr unsigned kTtyMinor = 0;  // /dev/tty is 5:0

// stat follows links, so a symlink to a tty gives the number of the tty itself. A path that is
// missing or no character device leaves `dev` unset.
bool CharDevice(const std::string& path, dev_t& dev) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  dev = st.st_rdev;
  return true;
}

// The device number the kernel gives through TIOCGDEV, in its own packing.
dev_t DecodeKernelDev(unsigned int v) {
  // The major sits in bits 8 to 19, the minor's low byte in bits 0 to 7 and its rest from bit 20
  // up. 0x440 gives major 4, minor 64, which is /dev/ttyS0.
  return makedev((v & 0xfff00u) >> 8, (v & 0xffu) | ((v >> 12) & 0xfff00u));
}

}  // namespace

std::vector<dev_t> ConsoleDevices(const ConsoleSource& source) {
  std::vector<dev_t> out = {makedev(kTtyAuxMajor, kConsoleMinor)};
  std::ifstream list(source.list_file);
  if (list) {
    std::string name;
    while (list >> name) {
      if (name == "tty0") {
        // Minors 0 to 63 only: the serial lines share major 4 from minor 64 on and must not be
        // caught here.
        for (unsigned minor = 0; minor < kVtCount; ++minor) out.push_back(makedev(kVtMajor, minor));
        continue;
      }
      // A name that leaves /dev/ is no console name.
      if (name.find("..") != std::string::npos) continue;
      dev_t dev = 0;
      if (CharDevice("/dev/" + name, dev)) out.push_back(dev);
    }
    // A list that could be opened is final even when it names nothing; the device is asked only
    // when it could not be.
    return out;
  }
  if (!source.device.empty()) {
    // O_NOCTTY keeps the look from giving us a controlling terminal, O_NONBLOCK from waiting for a
    // carrier.
    platform::UniqueFd fd(
        ::open(source.device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    unsigned int v = 0;
    if (fd.Valid() && ::ioctl(fd.Get(), TIOCGDEV, &v) == 0) out.push_back(DecodeKernelDev(v));
  }
  return out;
}

namespace {

// The controlling terminal from the stat file's seventh field (tty_nr,
// 0 for none); false when the file cannot be read.
bool ControllingTerminal(const std::string& stat_file, dev_t& dev, bool& has_one) {
  std::ifstream in(stat_file);
  std::string text;
  if (!in || !std::getline(in, text)) return false;
  // The command name in parentheses may hold anything: read after its end.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  long long ppid = 0, pgrp = 0, session = 0, tty_nr = 0;
  if (!(fields >> state >> ppid >> pgrp >> session >> tty_nr)) return false;
  has_one = tty_nr > 0;
  if (has_one) dev = DecodeKernelDev(static_cast<unsigned int>(tty_nr));
  return true;
}

}  // namespace

std::vector<dev_t> OwnTerminalDevices(const OwnTerminalSource& source) {
  std::vector<dev_t> out = {makedev(kTtyAuxMajor, kTtyMinor)};
  dev_t dev = 0;
  bool has_one = false;
  // A readable stat file settles the matter: with tty_nr 0 there is no controlling terminal and
  // source.tty is not opened.
  if (ControllingTerminal(source.stat_file, dev, has_one)) {
    if (has_one) out.push_back(dev);
  } else if (!source.tty.empty()) {
    platform::UniqueFd fd(::open(source.tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    unsigned int v = 0;
    if (fd.Valid() && ::ioctl(fd.Get(), TIOCGDEV, &v) == 0) out.push_back(DecodeKernelDev(v));
  }
  for (const int fd : source.fds) {
    struct stat st {};
    // isatty keeps out a descriptor redirected to /dev/null, which is a character device too. The
    // same number may be added several times, which does not matter to a search.
    if (::isatty(fd) && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) out.push_back(st.st_rdev);
  }
  return out;
}

bool IsOwnTerminal(const std::string& path, const OwnTerminalSource& source) {
  dev_t dev = 0;
  if (!CharDevice(path, dev)) return false;
  const std::vector<dev_t> own = OwnTerminalDevices(source);
  return std::find(own.begin(), own.end(), dev) != own.end();
}

bool IsConsole(const std::string& path, const ConsoleSource& source) {
  dev_t dev = 0;
  if (!CharDevice(path, dev)) return false;
  const std::vector<dev_t> consoles = ConsoleDevices(source);
  return std::find(consoles.begin(), consoles.end(), dev) != consoles.end();
}

}  // namespace orderkit::serial
