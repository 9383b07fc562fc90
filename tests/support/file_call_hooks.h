#pragma once
// Puts a test at an exact moment inside a file step of the program: right
// after a name is deleted (where a racing process plants a link) or at a
// flush to disk (where the program is killed). The test program that links
// file_call_hooks.cpp takes over the C library's unlink() and fsync(); with
// no hook set they do what the library does.
#include <functional>

namespace orderkit::testing {

struct FileCallHooks {
  // Runs after every successful unlink(), with the path deleted.
  static std::function<void(const char* path)> after_unlink;
  // Runs before every fsync(), with the descriptor and how many fsync()
  // calls came before this one.
  static std::function<void(int fd, int calls_before)> before_fsync;
  static int fsync_calls;
};

// The hooks are cleared and the count zeroed while this lives, and again
// when it goes, so a failing assertion leaves no hook behind for the next
// test.
class ScopedFileCallHooks {
 public:
  ScopedFileCallHooks() { Clear(); }
  ~ScopedFileCallHooks() { Clear(); }
  ScopedFileCallHooks(const ScopedFileCallHooks&) = delete;
  ScopedFileCallHooks& operator=(const ScopedFileCallHooks&) = delete;

 private:
  static void Clear() {
    FileCallHooks::after_unlink = nullptr;
    FileCallHooks::before_fsync = nullptr;
    FileCallHooks::fsync_calls = 0;
  }
};

}  // namespace orderkit::testing
