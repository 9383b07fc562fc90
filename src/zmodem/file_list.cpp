#include "zmodem/file_list.h"

#include "platform/files.h"

namespace orderkit::zmodem {

std::string PatternPrefix(const std::string& pattern) {
  const size_t cut = pattern.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
}

int AddMatchingFiles(const std::string& raw_pattern, size_t limit, std::vector<ListedFile>& list) {
  std::string pattern = raw_pattern;
  while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
  const std::string prefix = PatternPrefix(pattern);
  const std::string name_pattern = pattern.substr(prefix.size());
  if (name_pattern.empty()) return 0;
  std::string dir = prefix;
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  // A drive letter names no directory here.
  if (!dir.empty() && dir.back() == ':') return 0;
  std::string host_dir = dir.empty() ? std::string() : platform::ResolvePath(dir);
  if (!host_dir.empty() && host_dir.back() != '/') host_dir.push_back('/');

  std::vector<ListedFile> found;
  for (const platform::DirEntry& e : platform::ListFiles(dir, name_pattern)) {
    if (e.name.empty() || e.name[0] == '.') continue;
    found.push_back(ListedFile{e.name, e.size, e.mtime, prefix, host_dir});
  }
  if (found.empty() || list.size() + found.size() > limit) return 0;
  list.insert(list.end(), found.begin(), found.end());
  return static_cast<int>(found.size());
}

}  // namespace orderkit::zmodem
