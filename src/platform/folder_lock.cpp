#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace orderkit::platform {

namespace {

// flock on `fd`, resumed after a signal. 0, or the errno.
int LockNow(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// The errors by which a file system says it cannot lock this descriptor,
// as opposed to someone else holding the lock.
bool CannotLockHere(int err) {
  return err == EBADF || err == ENOLCK || err == EINVAL || err == EOPNOTSUPP || err == ENOTSUP;
}

}  // namespace

FolderLock::Result FolderLock::Take(const std::string& folder) {
  fd_.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int err = fd_.Valid() ? LockNow(fd_.Get()) : errno;
  if (CannotLockHere(err) || (!fd_.Valid() && err == EACCES)) {
    // NFS locks only what is open for writing, which a folder cannot be,
    // and a folder without read access cannot be opened: lock a file in it
    // instead, never through a link someone left in its place.
    const std::string file = folder + "/" + kLockFileName;
    fd_.Reset(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    err = fd_.Valid() ? LockNow(fd_.Get()) : errno;
  }
  if (err == 0) return Result::kHeld;
  fd_.Reset();
  if (err == EWOULDBLOCK) return Result::kBusy;
  error_ = err;
  return Result::kFailed;
}

}  // namespace orderkit::platform
