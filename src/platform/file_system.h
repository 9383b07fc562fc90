#pragma once
// The files the program reads and writes, behind one small interface: the
// disk in production, an in-memory set of files in tests, which can fail
// on demand the way a full, broken or read-only disk does.
#include <string>

#include "platform/files.h"

namespace orderkit::platform {

// What a file operation came to: `error` is 0 when it worked, otherwise the
// errno of the failure with its text for the user.
struct [[nodiscard]] FileOutcome {
  int error = 0;
  std::string text;
  bool ok() const { return error == 0; }
  explicit operator bool() const { return ok(); }
  static FileOutcome Failed(int error);
};

// Reading alone, for code that only reads (the print merge).
class FileReader {
 public:
  virtual ~FileReader() = default;
  // The whole of a regular file. ENOENT when there is no regular file under
  // the name (nothing, a directory, a device, a FIFO): no file, not a fault.
  virtual FileOutcome ReadFile(const std::string& name, std::string& bytes) = 0;
};

class FileSystem : public FileReader {
 public:
  // The name as stored: see ResolvePath.
  virtual std::string Resolve(const std::string& name) = 0;
  // See ReplaceFile: the old file or the new one, never a torn copy.
  virtual FileOutcome Replace(const std::string& name, const std::string& bytes,
                              const ReplaceOptions& options) = 0;
  // See AppendToFile: the bytes whole or not at all.
  virtual FileOutcome Append(const std::string& name, const std::string& bytes, unsigned mode) = 0;
};

// The disk, through the functions of files.h.
class DiskFiles final : public FileSystem {
 public:
  FileOutcome ReadFile(const std::string& name, std::string& bytes) override;
  std::string Resolve(const std::string& name) override;
  FileOutcome Replace(const std::string& name, const std::string& bytes,
                      const ReplaceOptions& options) override;
  FileOutcome Append(const std::string& name, const std::string& bytes, unsigned mode) override;
};

}  // namespace orderkit::platform
