#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/termination.h"
#include "platform/unique_fd.h"

namespace orderkit::platform {

namespace {

bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` that equals `name` without regard to case; the first
// in name order when several do, so the choice does not depend on the
// directory's storage order.
std::string FindNoCase(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return "";
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (SameNoCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  closedir(d);
  return best;
}

std::string DirOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

}  // namespace

Outcome WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Outcome::Failed(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

UniqueFd CreateFreshFile(const std::string& path, unsigned mode) {
  for (int attempt = 0;; ++attempt) {
    ::unlink(path.c_str());
    UniqueFd fd(::open(path.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                       static_cast<mode_t>(mode)));
    if (fd.Valid() || errno != EEXIST || attempt == 1) return fd;
  }
}

std::string ResolvePath(const std::string& name) {
  if (name.empty()) return name;
  std::string out;
  size_t pos = 0;
  if (name[0] == '/') {
    out = "/";
    pos = 1;
  }
  bool missing = false;  // once a component does not exist, the rest is new
  while (pos <= name.size()) {
    size_t next = name.find('/', pos);
    if (next == std::string::npos) next = name.size();
    std::string part = name.substr(pos, next - pos);
    if (!part.empty()) {
      std::string chosen = part;
      if (!missing && part != "." && part != "..") {
        if (!Exists(out + part)) {
          std::string found = FindNoCase(out, part);
          if (!found.empty())
            chosen = found;
          else
            missing = true;
        }
      }
      out += chosen;
    }
    if (next < name.size()) out += '/';
    pos = next + 1;
  }
  return out;
}

bool FileExists(const std::string& name) {
  struct stat st;
  return stat(ResolvePath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Outcome StampFile(const std::string& name, FileStamp& stamp) {
  struct stat st;
  if (stat(ResolvePath(name).c_str(), &st) != 0) return Outcome::Failed(errno);
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return {};
}

Outcome RemoveFile(const std::string& name) {
  if (unlink(ResolvePath(name).c_str()) != 0) return Outcome::Failed(errno);
  return {};
}

FileRead ReadRegularFile(const std::string& name, std::string& bytes) {
  bytes.clear();
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  UniqueFd fd(open(ResolvePath(name).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) {
    return errno == ENOENT || errno == ENOTDIR ? FileRead::kMissing : FileRead::kFailed;
  }
  struct stat st;
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileRead::kMissing;
  int saved = 0;
  try {
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      if (PendingTermination() != 0) {
        saved = EINTR;
        break;
      }
      const ssize_t n = read(fd.Get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        saved = errno;
        break;
      }
      if (n == 0) return FileRead::kRead;
      bytes.append(buf, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    saved = ENOMEM;
  }
  fd.Reset();
  bytes.clear();
  errno = saved;
  return FileRead::kFailed;
}

Outcome ReadWholeFile(const std::string& name, std::string& bytes) {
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

namespace {

void SyncFolder(const std::string& dir) {
  UniqueFd dfd(open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.Valid()) fsync(dfd.Get());
}

// The file a link names, when the link is the user's own; "" otherwise.
std::string OwnLinkTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid != geteuid()) return "";
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return "";
  std::string target = real;
  free(real);
  return target;
}

// Writes `bytes` into `fd`, whole and on disk, with `mode`.
bool FillFile(int fd, const std::string& bytes, mode_t mode) {
  return fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
}

}  // namespace

Outcome ReplaceFile(const std::string& name, const std::string& bytes, unsigned new_mode,
                    const std::string& temp_name) {
  ReplaceOptions options;
  options.new_mode = new_mode;
  options.temp_name = temp_name;
  return ReplaceFile(name, bytes, options);
}

Outcome ReplaceFile(const std::string& name, const std::string& bytes,
                    const ReplaceOptions& options) {
  std::string target = ResolvePath(name);
  const std::string followed = options.follow_own_link ? OwnLinkTarget(target) : "";
  if (!followed.empty()) target = followed;
  const std::string dir = DirOf(target);
  // A link in the file's place is replaced, not written through, so its
  // target's mode says nothing about the new file.
  mode_t mode = static_cast<mode_t>(options.new_mode);
  struct stat st;
  if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
    if (options.owner_only) mode &= 0700;
  }

  std::string temp;
  UniqueFd fd;
  bool named = false;
  if (!followed.empty()) {
    // In a folder of someone else's choosing no name of ours is deleted:
    // the temporary file gets a name of its own.
    temp = target + ".XXXXXX";
    fd.Reset(mkostemp(temp.data(), O_CLOEXEC));
    named = fd.Valid();
  } else {
    temp = options.temp_name.empty() ? target + ".tmp" : ResolvePath(dir + options.temp_name);
    // Nameless until it is whole: a crash before the rename leaves nothing.
    fd.Reset(open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd.Valid()) {
      fd = CreateFreshFile(temp, 0600);
      named = fd.Valid();
    }
  }
  if (!fd.Valid()) return Outcome::Failed(errno);
  bool ok = FillFile(fd.Get(), bytes, mode);
  int saved = errno;
  if (ok && !named) {
    // The finished file gets its temporary name (a stale one goes first).
    const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
    for (int attempt = 0; attempt < 2 && !named; ++attempt) {
      unlink(temp.c_str());
      named = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!named && errno != EEXIST) break;
    }
    if (!named) {
      // No way to name it here (no /proc): write a named one instead.
      fd = CreateFreshFile(temp, 0600);
      if (!fd.Valid()) return Outcome::Failed(errno);
      named = true;
      ok = FillFile(fd.Get(), bytes, mode);
      saved = errno;
    }
  }
  if (fd.Close() != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    if (named) unlink(temp.c_str());
    errno = saved;
    return Outcome::Failed(saved);
  }
  // Make the rename itself durable.
  SyncFolder(dir);
  return {};
}

Outcome AppendToFile(const std::string& name, const std::string& bytes, unsigned mode) {
  const std::string path = ResolvePath(name);
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  bool created = false;
  UniqueFd fd(::open(path.c_str(), kFlags));
  if (!fd.Valid() && errno == ENOENT) {
    fd.Reset(::open(path.c_str(), kFlags | O_CREAT | O_EXCL, static_cast<mode_t>(mode)));
    created = fd.Valid();
  }
  if (!fd.Valid()) return Outcome::Failed(errno);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fd.Reset();
    errno = EINVAL;
    return Outcome::Failed(EINVAL);
  }
  if ((st.st_mode & 07777 & ~static_cast<mode_t>(mode)) != 0)
    ::fchmod(fd.Get(), st.st_mode & static_cast<mode_t>(mode));
  bool ok = WriteAll(fd.Get(), bytes).ok();
  int saved = errno;
  if (!ok && !created) {
    [[maybe_unused]] const int ignored = ::ftruncate(fd.Get(), st.st_size);
  }
  if (fd.Close() != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok && created) ::unlink(path.c_str());
  errno = saved;
  if (!ok) return Outcome::Failed(saved);
  return {};
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  // Iterative glob with backtracking on the last '*'.
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  auto eq = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || eq(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<DirEntry> ListFiles(const std::string& dir, const std::string& pattern) {
  std::vector<DirEntry> out;
  std::string base = dir.empty() ? "." : ResolvePath(dir);
  DIR* d = opendir(base.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (!WildcardMatch(pattern, entry)) continue;
    struct stat st;
    if (stat((base + "/" + entry).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back(
        DirEntry{entry, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime)});
  }
  closedir(d);
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace orderkit::platform
