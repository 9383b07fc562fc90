#pragma once
// File names as the program's users expect them: names compare without
// regard to case ("COMM.INP" finds comm.inp), files holding the order are
// private to their owner, and a rewrite replaces a file atomically. A
// failure's outcome has the errno, which is also left in errno.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.h"
#include "platform/unique_fd.h"

namespace orderkit::platform {

// Resolves each component of `name` against what exists: an exact match
// first, then one that differs only in case. Components that do not exist
// keep the spelling given, so a new file takes the name as written.
std::string ResolvePath(const std::string& name);

// Writes every byte to the descriptor, resuming after short writes and
// signals.
Outcome WriteAll(int fd, std::string_view bytes);

bool FileExists(const std::string& name);
// Deletes the file; ENOENT when it did not exist.
Outcome RemoveFile(const std::string& name);
// Reads a data file of the program whole. Only a regular file is read: a
// directory, a device (/dev/zero), a FIFO or a socket under the name counts
// as no file, and is opened without waiting for a writer. A read that a
// request to end the program (a signal) interrupts stops at once.
enum class FileRead { kRead, kMissing, kFailed };
FileRead ReadRegularFile(const std::string& name, std::string& bytes);
// The same; ENOENT when there is no such regular file.
Outcome ReadWholeFile(const std::string& name, std::string& bytes);

// Creates the file `path` (already resolved) afresh for writing: whatever
// has the name is deleted, then the file is created exclusively, without
// following a link, with `mode`. A process that plants a link under the
// name in the gap therefore never gets our bytes written through it; a
// name taken again at once gets one more delete. Returns the descriptor, or
// none with errno set.
UniqueFd CreateFreshFile(const std::string& path, unsigned mode = 0600);

// How ReplaceFile treats the file it replaces.
struct ReplaceOptions {
  unsigned new_mode = 0600;  // the mode of a file that did not exist
  std::string temp_name;     // the temporary file's name beside it; empty: name + ".tmp"
  bool owner_only = false;   // an existing file's group and other access is dropped
  // A link in place of the file that the user owns names a file kept
  // elsewhere on purpose (a shared settings file): its target is replaced,
  // in the target's own folder. Any other link is replaced by the file.
  bool follow_own_link = false;
};

// Writes `bytes` to a temporary file beside `name`, flushes it to disk and
// renames it over `name`, so a crash leaves either the old or the new file.
// The temporary file has no name until it is whole (where the file system
// allows), so a crash before the rename leaves no copy of the bytes either.
// A new file is created with `new_mode`; an existing file keeps its mode.
// A link in place of `name` is replaced by the file, never written through
// (see `follow_own_link`). On failure `name` is untouched and the temporary
// file is removed.
Outcome ReplaceFile(const std::string& name, const std::string& bytes,
                    const ReplaceOptions& options);
Outcome ReplaceFile(const std::string& name, const std::string& bytes, unsigned new_mode = 0600,
                    const std::string& temp_name = "");

// Appends `bytes` whole or not at all (a full disk that takes part of them
// gets the file cut back to its old end; a file this call created is
// removed again). Only a regular file is written, never through a link; a
// missing file is created with `mode`, and an existing one loses any access
// beyond `mode`.
Outcome AppendToFile(const std::string& name, const std::string& bytes, unsigned mode = 0600);

// What tells one state of a file from another without reading it: which
// file it is, its size and its time of last change.
struct FileStamp {
  uint64_t device = 0, inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// Fails when the file cannot be looked at.
Outcome StampFile(const std::string& name, FileStamp& stamp);

struct DirEntry {
  std::string name;  // as stored on disk
  int64_t size = 0;
  int64_t mtime = 0;  // seconds since 1970, UTC
};

// Regular files of `dir` whose names match the DOS-style pattern (`*`, `?`,
// no case), sorted by name.
std::vector<DirEntry> ListFiles(const std::string& dir, const std::string& pattern);

// True when `name` matches the DOS-style pattern without regard to case.
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace orderkit::platform
