#pragma once
// Temporary directories for tests: a fresh folder of its own, removed with
// everything in it afterwards; optionally the current directory meanwhile.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orderkit::testing {

// Creates a fresh directory "<prefix>-XXXXXX" in `parent` (empty: the
// system's temporary folder); "" when that fails.
inline std::string MakeTempDir(std::string_view prefix = "orderkit",
                               const std::filesystem::path& parent = {}) {
  std::string tmpl = ((parent.empty() ? std::filesystem::temp_directory_path() : parent) /
                      (std::string(prefix) + "-XXXXXX"))
                         .string();
  return ::mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
}

// A folder in memory (tmpfs) where the system has one, else the temporary
// folder: a peer that writes there never waits on a disk that other work
// keeps busy.
inline std::filesystem::path MemoryTempParent() {
  std::error_code ec;
  const std::filesystem::path shm = "/dev/shm";
  return std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK | X_OK) == 0
             ? shm
             : std::filesystem::temp_directory_path();
}

// The whole file, or "<missing>" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory, removed with its contents when the object goes (a
// test may have taken the owner's rights away: they are given back first).
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "orderkit", const std::filesystem::path& parent = {})
      : path_(MakeTempDir(prefix, parent)) {
    if (path_.empty()) throw std::runtime_error("no temporary directory");
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of a file in the directory; an absolute name stays as it is.
  std::string File(std::string_view name) const {
    return !name.empty() && name[0] == '/' ? std::string(name) : path_ + "/" + std::string(name);
  }
  std::string operator/(std::string_view name) const { return File(name); }
  // Writes a file in the directory and returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const {
    const std::string full = File(name);
    WriteFile(full, bytes);
    return full;
  }
  std::string Read(std::string_view name) const { return ReadFile(File(name)); }

 private:
  std::string path_;
};

// Makes `dir` the current directory for the object's life.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir)
      : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCurrentDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

  const std::filesystem::path& old() const { return old_; }

 private:
  std::filesystem::path old_;
};

// A fresh temporary directory that is the current one while the object
// lives (files the code under test writes by bare name land there).
class WorkDir : public TempDir {
 public:
  explicit WorkDir(std::string_view prefix = "orderkit") : TempDir(prefix), cwd_(path()) {}

 private:
  ScopedCurrentDir cwd_;
};

// Runs a test inside a fresh temporary directory, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = std::make_unique<WorkDir>();
    dir_ = work_->path();
  }
  void TearDown() override { work_.reset(); }
  static void Put(const std::string& name, const std::string& bytes) { WriteFile(name, bytes); }
  static std::string Get(const std::string& name) {
    const std::string text = ReadFile(name);
    return text == "<missing>" ? std::string() : text;
  }
  std::filesystem::path dir_;

 private:
  std::unique_ptr<WorkDir> work_;
};

}  // namespace orderkit::testing
