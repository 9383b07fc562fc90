/*
 * Implements the file interface on a sorted map from stored name to bytes and mode. Reads, appends
 * and removals resolve the name first. Every operation that a fault can hit asks Fails before it
 * touches the map, so an injected failure leaves the stored files as they were. Put, Find and
 * Names bypass the faults, which lets a test set up and inspect files while one is active.
 */
#include "platform/memory_files.h"

#include <cerrno>
#include <utility>

namespace orderkit::platform {

namespace {
bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only the letters A to Z are folded; other bytes must be equal.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}  // namespace

std::string MemoryFiles::Resolve(const std::string& name) {
  if (files_.contains(name)) return name;
  // The map is sorted, so among several matches the first in name order wins, as in FindNoCase on
  // the disk.
  for (const auto& [stored, file] : files_)
    if (SameNoCase(stored, name)) return stored;
  return name;
}

Outcome MemoryFiles::ReadFile(const std::string& name, std::string& bytes) {
  bytes.clear();
  const std::string path = Resolve(name);
  // Logged before the fault and the lookup, so failed reads and reads of missing files count too.
  reads_.push_back(path);
  if (Fails(kReads, path)) return Outcome::Failed(fail_error_);
  const auto it = files_.find(path);
  if (it == files_.end()) return Outcome::Failed(ENOENT);
  bytes = it->second.bytes;
  return {};
}

Outcome MemoryFiles::Replace(const std::string& name, const std::string& bytes,
                             const ReplaceOptions& options) {
  if (Fails(kWrites, name)) return Outcome::Failed(fail_error_);
  const auto it = files_.find(name);
  File file{bytes, options.new_mode};
  // An existing 0664 is kept, or becomes 0600 with owner_only; new_mode then plays no part.
  if (it != files_.end()) file.mode = it->second.mode & (options.owner_only ? 0700u : 07777u);
  files_[name] = std::move(file);
  return {};
}

Outcome MemoryFiles::Append(const std::string& name, const std::string& bytes, unsigned mode) {
  const std::string path = Resolve(name);
  if (Fails(kWrites, path)) return Outcome::Failed(fail_error_);
  const auto it = files_.find(path);
  if (it == files_.end()) {
    files_[path] = File{bytes, mode};
  } else {
    it->second.bytes += bytes;
    // Bits beyond `mode` are dropped and none are added: 0644 with 0600 gives 0600.
    it->second.mode &= mode;
  }
  return {};
}

Outcome MemoryFiles::Remove(const std::string& name) {
  const std::string path = Resolve(name);
  if (Fails(kWrites, path)) return Outcome::Failed(fail_error_);
  if (files_.erase(path) == 0) return Outcome::Failed(ENOENT);
  return {};
}

Outcome MemoryFiles::CreateFresh(const std::string& path, const std::string& bytes, unsigned mode) {
  if (Fails(kWrites, path)) return Outcome::Failed(fail_error_);
  files_[path] = File{bytes, mode};
  return {};
}

void MemoryFiles::Put(const std::string& name, const std::string& bytes, unsigned mode) {
  files_[name] = File{bytes, mode};
}

const MemoryFiles::File* MemoryFiles::Find(const std::string& name) const {
  const auto it = files_.find(name);
  // The pointer leads into the map and is valid until that entry is erased.
  return it == files_.end() ? nullptr : &it->second;
}

std::vector<std::string> MemoryFiles::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, file] : files_) names.push_back(name);
  return names;
}

void MemoryFiles::Fail(unsigned ops, int error, std::string only) {
  // One fault is held at a time; a new call replaces the earlier one.
  fail_ops_ = ops;
  fail_error_ = error;
  fail_name_ = std::move(only);
}

bool MemoryFiles::Fails(unsigned op, const std::string& name) const {
  // Operations are bits, so a mask of 3 hits reads and writes alike; an empty name hits every
  // file.
  return (fail_ops_ & op) != 0 && (fail_name_.empty() || fail_name_ == name);
}

}  // namespace orderkit::platform
