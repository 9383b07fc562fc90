#pragma once
// A small file system of its own for disk-fault tests: a tmpfs mounted on
// a fresh temporary directory, made the current directory, that a test can
// fill up (ENOSPC) or turn read-only (EROFS). Mounting needs root: a run as
// another user cannot have one and skips (OK_NEED_FAULT_DIR); as root, a
// mount that is refused is a broken set-up and fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, opts.c_str()) != 0) {
      error_ = errno;
      return;
    }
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
  // Why the mount was refused.
  int error() const { return error_; }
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
  int error_ = 0;
};

// Ends the test when `dir` has no file system of its own: skipped when the
// run is not root (nothing else can mount one), failed when it is.
#define OK_NEED_FAULT_DIR(dir)                                                              \
  do {                                                                                      \
    if (!(dir).ok()) {                                                                      \
      if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root; this run is not"; \
      FAIL() << "cannot mount a tmpfs as root: " << std::strerror((dir).error());           \
    }                                                                                       \
  } while (0)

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
