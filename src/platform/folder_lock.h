#pragma once
// One program per folder: an advisory lock on the folder, taken at start and
// held until the process ends. The kernel lets go of it however the process
// ends (a crash or SIGKILL included), so nothing is ever left to clear by
// hand, and a process the program starts does not inherit it.
#include <string>

#include "platform/unique_fd.h"

namespace orderkit::platform {

class FolderLock {
 public:
  enum class Result {
    kHeld,    // this process holds the folder now
    kBusy,    // another process holds it
    kFailed,  // the folder could not be locked (error() says why)
  };

  // Takes the lock on `folder` without waiting. The folder itself is
  // locked, so nothing is written into it; where that cannot be done (a
  // file system that locks only files open for writing, as NFS does, or a
  // folder without read access) the file kLockFileName in it is created,
  // owner-only, and locked instead.
  Result Take(const std::string& folder);
  // The errno of a failed Take.
  int error() const { return error_; }

  static constexpr char kLockFileName[] = "orderkit.lck";

 private:
  UniqueFd fd_;
  int error_ = 0;
};

}  // namespace orderkit::platform
