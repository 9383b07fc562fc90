#pragma once
// The sender's list of files: every normal file that matches a file
// pattern, with the directory prefix that found it.
#include <cstdint>
#include <string>
#include <vector>

namespace orderkit::zmodem {

struct ListedFile {
  std::string name;  // as the directory holds it
  int64_t size = 0;
  int64_t mtime = 0;     // seconds since 1970 UTC
  std::string prefix;    // the file pattern up to its last "\", "/" or ":"
  std::string host_dir;  // where to open it ("" for the current directory)
};

// The prefix of a file pattern: up to and including its last "\", "/" or ":".
std::string PatternPrefix(const std::string& pattern);

// Appends the matches of one file pattern (trailing spaces ignored) in
// name order, unless they do not all fit below `limit` entries; hidden
// files (names starting with ".") and directories are left out. Returns
// the number added.
int AddMatchingFiles(const std::string& pattern, size_t limit, std::vector<ListedFile>& list);

}  // namespace orderkit::zmodem
