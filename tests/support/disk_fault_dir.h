#pragma once
// A small file system of its own for disk-fault tests: a tmpfs mounted on
// a fresh temporary directory, made the current directory, that a test can
// fill up (ENOSPC) or turn read-only (EROFS). Mounting needs root; where it
// is refused, ok() is false and the test skips.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace orderkit::testing {

class FaultDir {
 public:
  explicit FaultDir(size_t bytes = 256 * 1024) {
    old_ = std::filesystem::current_path().string();
    path_ = MakeTempDir("ok_fault");
    if (path_.empty()) return;
    const std::string opts = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, opts.c_str()) != 0) return;
    mounted_ = true;
    std::filesystem::current_path(path_);
  }
  ~FaultDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  FaultDir(const FaultDir&) = delete;
  FaultDir& operator=(const FaultDir&) = delete;

  bool ok() const { return mounted_; }
  const std::string& path() const { return path_; }

  // Takes every free block with a filler file.
  void Fill() {
    const int fd = ::open((path_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }
  void Free() { ::unlink((path_ + "/.filler").c_str()); }

  // True when the remount worked.
  bool SetReadOnly(bool ro) {
    return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | (ro ? MS_RDONLY : 0), nullptr) ==
           0;
  }

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The whole file, or "<missing>".
  std::string Get(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }

 private:
  std::string old_, path_;
  bool mounted_ = false;
};

enum class DiskFault { kFull, kReadOnly };

inline const char* DiskFaultName(DiskFault f) {
  return f == DiskFault::kFull ? "full" : "read-only";
}

// Puts the fault in place; false when it could not be.
inline bool Inject(FaultDir& dir, DiskFault f) {
  if (f == DiskFault::kFull) {
    dir.Fill();
    return true;
  }
  return dir.SetReadOnly(true);
}

inline void Lift(FaultDir& dir, DiskFault f) {
  if (f == DiskFault::kFull) {
    dir.Free();
  } else {
    dir.SetReadOnly(false);
  }
}

}  // namespace orderkit::testing
