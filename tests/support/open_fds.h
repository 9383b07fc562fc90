#pragma once
// The descriptors this process holds, for tests that show code gives back
// every descriptor it takes (on its way out as on its way in).
#include <dirent.h>

#include <cstdlib>
#include <set>

namespace orderkit::testing {

inline std::set<int> OpenFds() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.insert(fd);
  }
  ::closedir(dir);
  return fds;
}

}  // namespace orderkit::testing
