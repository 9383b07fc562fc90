#pragma once
// The files the program reads and writes, behind one small interface: the
// disk in production, an in-memory set of files in tests, which can fail
// on demand the way a full, broken or read-only disk does.
#include <string>

#include "platform/files.h"
#include "platform/outcome.h"

namespace orderkit::platform {

// Reading alone, for code that only reads (the print merge).
class FileReader {
 public:
  virtual ~FileReader() = default;
  // The whole of a regular file. ENOENT when there is no regular file under
  // the name (nothing, a directory, a device, a FIFO): no file, not a fault.
  virtual Outcome ReadFile(const std::string& name, std::string& bytes) = 0;
};

class FileSystem : public FileReader {
 public:
  // The name as stored: see ResolvePath.
  virtual std::string Resolve(const std::string& name) = 0;
  // See ReplaceFile: the old file or the new one, never a torn copy.
  virtual Outcome Replace(const std::string& name, const std::string& bytes,
                          const ReplaceOptions& options) = 0;
  // See AppendToFile: the bytes whole or not at all.
  virtual Outcome Append(const std::string& name, const std::string& bytes, unsigned mode) = 0;
  // Deletes the file found under the name as ResolvePath finds it; ENOENT
  // when there is none.
  virtual Outcome Remove(const std::string& name) = 0;
  // A file of our own under exactly `path`, holding `bytes`: see
  // CreateFreshFile. On a failure no part of `bytes` is left under the name.
  virtual Outcome CreateFresh(const std::string& path, const std::string& bytes, unsigned mode) = 0;
};

// The disk, through the functions of files.h.
class DiskFiles final : public FileSystem {
 public:
  Outcome ReadFile(const std::string& name, std::string& bytes) override;
  std::string Resolve(const std::string& name) override;
  Outcome Replace(const std::string& name, const std::string& bytes,
                  const ReplaceOptions& options) override;
  Outcome Append(const std::string& name, const std::string& bytes, unsigned mode) override;
  Outcome Remove(const std::string& name) override;
  Outcome CreateFresh(const std::string& path, const std::string& bytes, unsigned mode) override;
};

}  // namespace orderkit::platform
