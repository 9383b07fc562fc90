#include "serial/tty/port_rules.h"

#include <cerrno>

namespace orderkit::serial {

int ClaimTty(const std::string& path, const PortRules& rules, UucpLock& lock, PortNote& note) {
  note = {};
  lock.Release();
  if (IsConsole(path, rules.console)) {
    note.reason = "the system console";
    return EBUSY;
  }
  if (IsOwnTerminal(path, rules.own_terminal)) {
    note.reason = "the terminal this program runs on";
    return EBUSY;
  }
  const std::string name = LockFileName(path);
  if (name.empty()) return 0;  // leads nowhere: the open says why
  std::string folder = rules.lock_folder;
  if (folder.empty()) folder = SystemLockFolder();
  // A live lock under another name for the same device counts as well.
  for (const std::string& other : OtherLockFileNames(path)) {
    if (const pid_t pid = LiveHolder(folder, other); pid > 0) {
      note = {"locked by process " + std::to_string(pid), folder + "/" + other};
      return EBUSY;
    }
  }
  const platform::OutcomeOf<std::string> acquired = lock.Acquire(folder, name);
  note.reason = acquired ? acquired.value : acquired.text;
  if (!note.reason.empty()) note.file = folder + "/" + name;
  return acquired.error == EBUSY ? EBUSY : 0;
}

bool HeldByAnotherProgram(int err) { return err == EBUSY || err == EWOULDBLOCK; }

std::string DescribeNote(const std::string& path, const PortNote& note) {
  std::string text = path + ": " + note.reason;
  if (!note.file.empty()) text += " (" + note.file + ")";
  return text;
}

}  // namespace orderkit::serial
