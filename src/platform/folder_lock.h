#pragma once
// One program per folder: an advisory lock on the file kLockFileName in the
// folder, taken at start and held until the process ends. The kernel lets
// go of it however the process ends (a crash or SIGKILL included), so
// nothing is ever left to clear by hand, and a process the program starts
// does not inherit it. Every program takes this one lock, whatever its
// rights on the folder, so two programs never hold two different locks on
// one folder.
#include <string>

#include "platform/outcome.h"
#include "platform/unique_fd.h"

namespace orderkit::platform {

class FolderLock {
 public:
  // Takes the lock on `folder` without waiting: the file kLockFileName in
  // it, created empty and owner-only where it is missing, and kept. A
  // program that cannot open that file (another user's, a folder it may not
  // write to) cannot take the lock and fails with the reason. Success: this
  // process holds the folder now; EWOULDBLOCK: another process holds it.
  Outcome Take(const std::string& folder);

  static constexpr char kLockFileName[] = "orderkit.lck";

 private:
  UniqueFd fd_;
};

}  // namespace orderkit::platform
