#include "platform/file_system.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orderkit::platform {

Outcome DiskFiles::ReadFile(const std::string& name, std::string& bytes) {
  switch (ReadRegularFile(name, bytes)) {
    case FileRead::kRead:
      return {};
    case FileRead::kMissing:
      return Outcome::Failed(ENOENT);
    case FileRead::kFailed:
      break;
  }
  return Outcome::Failed(errno);
}

std::string DiskFiles::Resolve(const std::string& name) { return ResolvePath(name); }

Outcome DiskFiles::Replace(const std::string& name, const std::string& bytes,
                           const ReplaceOptions& options) {
  if (ReplaceFile(name, bytes, options)) return {};
  return Outcome::Failed(errno);
}

Outcome DiskFiles::Append(const std::string& name, const std::string& bytes, unsigned mode) {
  if (AppendToFile(name, bytes, mode)) return {};
  return Outcome::Failed(errno);
}

Outcome DiskFiles::Remove(const std::string& name) {
  if (RemoveFile(name)) return {};
  return Outcome::Failed(errno);
}

Outcome DiskFiles::CreateFresh(const std::string& path, const std::string& bytes, unsigned mode) {
  UniqueFd fd = CreateFreshFile(path, mode);
  if (!fd.Valid()) return Outcome::Failed(errno);
  int err = 0;
  if (!WriteAll(fd.Get(), bytes)) err = errno != 0 ? errno : EIO;
  if (fd.Close() != 0 && err == 0) err = errno;
  if (err == 0) return {};
  ::unlink(path.c_str());
  return Outcome::Failed(err);
}

}  // namespace orderkit::platform
