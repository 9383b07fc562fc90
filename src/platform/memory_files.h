#pragma once
// Files held in memory, for tests: the program's file code runs on them as
// on the disk, a test makes them fail the way a full (ENOSPC), broken (EIO)
// or read-only (EROFS) disk or a process out of descriptors (EMFILE) does,
// and the log of files read tells how often the code went to the disk.
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace orderkit::platform {

class MemoryFiles final : public FileSystem {
 public:
  struct File {
    std::string bytes;
    unsigned mode = 0600;
  };
  // Which operations a fault hits.
  enum Ops : unsigned { kReads = 1, kWrites = 2 };

  Outcome ReadFile(const std::string& name, std::string& bytes) override;
  // Names compare as on the disk: an exact match first, then one that
  // differs only in case.
  std::string Resolve(const std::string& name) override;
  Outcome Replace(const std::string& name, const std::string& bytes,
                  const ReplaceOptions& options) override;
  Outcome Append(const std::string& name, const std::string& bytes, unsigned mode) override;
  Outcome Remove(const std::string& name) override;
  Outcome CreateFresh(const std::string& path, const std::string& bytes, unsigned mode) override;

  void Put(const std::string& name, const std::string& bytes, unsigned mode = 0600);
  // The file under exactly this name, or none.
  const File* Find(const std::string& name) const;
  // Every name held, sorted.
  std::vector<std::string> Names() const;
  // Every later operation of `ops` fails with `error` until Heal; with
  // `only`, just those on the file of that name (as stored).
  void Fail(unsigned ops, int error, std::string only = {});
  void Heal() { fail_ops_ = 0; }
  // The names read, in order, as resolved.
  const std::vector<std::string>& reads() const { return reads_; }

 private:
  bool Fails(unsigned op, const std::string& name) const;

  std::map<std::string, File> files_;
  std::vector<std::string> reads_;
  unsigned fail_ops_ = 0;
  int fail_error_ = 0;
  std::string fail_name_;
};

}  // namespace orderkit::platform
