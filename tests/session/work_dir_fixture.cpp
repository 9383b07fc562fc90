/*
 * Makes a new temporary directory the current directory of the whole process for as long as an
 * object lives, then goes back to the old one and deletes the tree.
 */
#include "session/work_dir_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orderkit::session::testing {

ScopedWorkDir::ScopedWorkDir() {
  old_cwd_ = std::filesystem::current_path().string();
  std::string tmpl = (std::filesystem::temp_directory_path() / "ok_session_XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  std::filesystem::current_path(path_);
}

ScopedWorkDir::~ScopedWorkDir() {
  std::error_code ec;
  // The directory is left before it is deleted. The error_code overloads keep a failed clean-up
  // from throwing filesystem_error out of the destructor.
  std::filesystem::current_path(old_cwd_, ec);
  // A test may have taken rights away; without write permission, remove_all could not unlink the
  // entries.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void ScopedWorkDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ScopedWorkDir::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace orderkit::session::testing
