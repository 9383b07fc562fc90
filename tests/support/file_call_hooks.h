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

  static void Reset() {
    after_unlink = nullptr;
    before_fsync = nullptr;
    fsync_calls = 0;
  }
};

}  // namespace orderkit::testing
