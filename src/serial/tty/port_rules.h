#pragma once
// What the termios backend checks before it opens a tty, and the lock it
// holds while the tty is open. A tty is refused (EBUSY) when it is the
// system console or the program's own terminal (console.h), or when another
// live process holds its lock file (uucp_lock.h); otherwise our lock file is
// taken. A lock folder we may not write to does not make the port unusable: locks found there are
// still honoured, and the port is used without a lock file of ours.
#include <string>

#include "serial/port_report.h"
#include "serial/tty/console.h"
#include "serial/tty/uucp_lock.h"

namespace orderkit::serial {

// What a check found worth saying: why a tty was refused, or that it was
// used without our lock file. Empty when all went as usual.
struct PortNote {
  std::string reason;  // short, e.g. "the system console", "locked by process 1234"
  std::string file;    // the lock file concerned, or ""
};

struct PortRules {
  // The lock folder; "" means the system's (SystemLockFolder).
  std::string lock_folder;
  ConsoleSource console;
  OwnTerminalSource own_terminal;
  // Told each non-empty note as it is made (DescribeNote's line); may be null.
  PortReport* report = nullptr;
};

// Before the tty at `path` is opened: success when it may be, `lock` then
// holding our lock file where one could be made; EBUSY and the note's line
// (DescribeNote) when it is the console, the program's own terminal or
// locked by another. Either way `value` is what was found.
platform::OutcomeOf<PortNote> ClaimTty(const std::string& path, const PortRules& rules,
                                       UucpLock& lock);

// Whether an open, flock or TIOCEXCL error means another program has the tty.
bool HeldByAnotherProgram(int err);
inline constexpr char kInUseReason[] = "in use by another program";

// One line for the trace: "<path>: <reason>", and " (<file>)" when a lock
// file is concerned.
std::string DescribeNote(const std::string& path, const PortNote& note);

}  // namespace orderkit::serial
