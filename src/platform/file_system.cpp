#include "platform/file_system.h"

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

}  // namespace orderkit::platform
