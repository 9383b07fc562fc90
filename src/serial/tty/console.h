#pragma once
// The system console is never taken for a modem: on servers, virtual
// machines and small boards COM1 (/dev/ttyS0) is often the console, and the
// modem search would send it AT commands and change its speed.
#include <sys/types.h>

#include <string>
#include <vector>

namespace orderkit::serial {

// Where the kernel names the devices its console writes to ("tty0 ttyS0").
inline constexpr char kConsoleListFile[] = "/sys/class/tty/console/active";
inline constexpr char kConsoleDevice[] = "/dev/console";

// Where the console is looked up; tests point it at a list of their own.
struct ConsoleSource {
  std::string list_file = kConsoleListFile;  // device names under /dev/, blank separated
  std::string device = kConsoleDevice;       // asked when the list cannot be read ("" never)
};

// The device numbers that are the console: /dev/console itself, each
// device the list names (tty0, the foreground virtual console, stands for
// every virtual console), and, only when the list cannot be read, the
// device behind /dev/console as the kernel reports it (TIOCGDEV).
std::vector<dev_t> ConsoleDevices(const ConsoleSource& source);

// Whether the device `path` leads to is one of the console's.
bool IsConsole(const std::string& path, const ConsoleSource& source);

// The terminal the program runs on is no modem either: COM1=/dev/tty, or
// the serial line a user is logged in on, would get AT commands printed
// over the form, its speed changed and the keys eaten by the serial reader.
struct OwnTerminalSource {
  std::string stat_file = "/proc/self/stat";  // its tty_nr names the controlling terminal
  std::string tty = "/dev/tty";               // asked (TIOCGDEV) when the stat file cannot be read
  std::vector<int> fds = {0, 1, 2};           // the screen draws on these
};

// The device numbers that are this program's terminal: /dev/tty itself,
// the controlling terminal behind it, and each terminal among `fds`.
std::vector<dev_t> OwnTerminalDevices(const OwnTerminalSource& source);

// Whether the device `path` leads to (links followed) is one of them.
bool IsOwnTerminal(const std::string& path, const OwnTerminalSource& source);

}  // namespace orderkit::serial
