/*
 * Applies the checks that come before a tty is opened and words their results. ClaimTty goes from
 * the console and the own terminal to other programs' locks and last to our own lock file, so a
 * refused tty never gets a lock file from us. A refusal carries the note twice, as the outcome's
 * text and as its value.
 */
#include "serial/tty/port_rules.h"

#include <cerrno>
#include <utility>

namespace orderkit::serial {

namespace {

platform::OutcomeOf<PortNote> Refused(const std::string& path, PortNote note) {
  // The text is made first, because the next line moves the note away.
  platform::Outcome refused = platform::Outcome::Failed(EBUSY, DescribeNote(path, note));
  return {std::move(refused), std::move(note)};
}

}  // namespace

platform::OutcomeOf<PortNote> ClaimTty(const std::string& path, const PortRules& rules,
                                       UucpLock& lock) {
  // A lock left from an earlier claim must not outlive a refusal of this one.
  lock.Release();
  if (IsConsole(path, rules.console)) return Refused(path, {"the system console", ""});
  if (IsOwnTerminal(path, rules.own_terminal))
    return Refused(path, {"the terminal this program runs on", ""});
  const std::string name = LockFileName(path);
  if (name.empty()) return {};  // leads nowhere: the open says why
  std::string folder = rules.lock_folder;
  if (folder.empty()) folder = SystemLockFolder();
  // A live lock under another name for the same device counts as well.
  for (const std::string& other : OtherLockFileNames(path)) {
    if (const pid_t pid = LiveHolder(folder, other); pid > 0)
      return Refused(path, {"locked by process " + std::to_string(pid), folder + "/" + other});
  }
  const platform::OutcomeOf<std::string> acquired = lock.Acquire(folder, name);
  PortNote note;
  note.reason = acquired ? acquired.value : acquired.text;
  if (!note.reason.empty()) note.file = folder + "/" + name;
  // Only EBUSY refuses the port. Any other failure to lock still counts as success, with the
  // reason left in the note.
  if (acquired.error == EBUSY) return Refused(path, std::move(note));
  return {{}, std::move(note)};
}

// open gives EBUSY for a tty in exclusive mode, flock with LOCK_NB gives EWOULDBLOCK.
bool HeldByAnotherProgram(int err) { return err == EBUSY || err == EWOULDBLOCK; }

std::string DescribeNote(const std::string& path, const PortNote& note) {
  std::string text = path + ": " + note.reason;
  if (!note.file.empty()) text += " (" + note.file + ")";
  return text;
}

}  // namespace orderkit::serial
