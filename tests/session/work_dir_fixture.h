#pragma once
// A scoped temporary directory that tests run in: the program's files all
// live in the current directory.
#include <string>

namespace orderkit::session::testing {

class ScopedWorkDir {
 public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file in the directory.
  void Write(const std::string& name, const std::string& bytes) const;
  // Whole file, or "<missing>".
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
  std::string old_cwd_;
};

}  // namespace orderkit::session::testing
