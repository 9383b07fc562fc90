#include "support/file_call_hooks.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orderkit::testing {

std::function<void(const char*)> FileCallHooks::after_unlink;
std::function<void(int, int)> FileCallHooks::before_fsync;
int FileCallHooks::fsync_calls = 0;

}  // namespace orderkit::testing

using orderkit::testing::FileCallHooks;

extern "C" int unlink(const char* path) noexcept {
  const int r = static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
  if (r == 0 && FileCallHooks::after_unlink) FileCallHooks::after_unlink(path);
  return r;
}

extern "C" int fsync(int fd) noexcept {
  const int before = FileCallHooks::fsync_calls++;
  if (FileCallHooks::before_fsync) FileCallHooks::before_fsync(fd, before);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
