#include "platform/file_system.h"

#include <cerrno>
#include <cstring>

namespace orderkit::platform {

FileOutcome FileOutcome::Failed(int error) {
  return {error != 0 ? error : EIO, std::strerror(error != 0 ? error : EIO)};
}

FileOutcome DiskFiles::ReadFile(const std::string& name, std::string& bytes) {
  switch (ReadRegularFile(name, bytes)) {
    case FileRead::kRead:
      return {};
    case FileRead::kMissing:
      return FileOutcome::Failed(ENOENT);
    case FileRead::kFailed:
      break;
  }
  return FileOutcome::Failed(errno);
}

std::string DiskFiles::Resolve(const std::string& name) { return ResolvePath(name); }

FileOutcome DiskFiles::Replace(const std::string& name, const std::string& bytes,
                               const ReplaceOptions& options) {
  if (ReplaceFile(name, bytes, options)) return {};
  return FileOutcome::Failed(errno);
}

FileOutcome DiskFiles::Append(const std::string& name, const std::string& bytes, unsigned mode) {
  if (AppendToFile(name, bytes, mode)) return {};
  return FileOutcome::Failed(errno);
}

}  // namespace orderkit::platform
