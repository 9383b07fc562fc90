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

}  // namespace orderkit::serial
