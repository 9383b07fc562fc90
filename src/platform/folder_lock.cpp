#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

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

}  // namespace

Outcome FolderLock::Take(const std::string& folder) {
  // Open for writing, as NFS locks only such files; never through a link
  // left in its place, and without waiting should a FIFO stand there.
  const std::string file = folder + "/" + kLockFileName;
  fd_.Reset(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                   0600));
  int err = fd_.Valid() ? 0 : errno;
  struct stat st {};
  if (err == 0 && (::fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode))) err = EINVAL;
  if (err == 0) err = LockNow(fd_.Get());
  if (err == 0) return {};
  fd_.Reset();
  return Outcome::Failed(err);
}

}  // namespace orderkit::platform
