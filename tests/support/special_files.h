#pragma once
// Things that may stand under a data file's name without being a file: a
// directory, a FIFO without a writer, a link to /dev/zero (endless) or to
// /dev/null (empty), and a dangling link. RunBounded runs a step in a
// child process that a few seconds of time end, so a step that hangs or
// reads forever fails instead of holding the test.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orderkit::testing {

struct SpecialFile {
  const char* what;
  std::function<bool(const std::string& name)> make;
};

inline std::vector<SpecialFile> SpecialFiles() {
  return {
      {"a directory", [](const std::string& n) { return ::mkdir(n.c_str(), 0700) == 0; }},
      {"a FIFO", [](const std::string& n) { return ::mkfifo(n.c_str(), 0600) == 0; }},
      {"a link to /dev/zero",
       [](const std::string& n) { return ::symlink("/dev/zero", n.c_str()) == 0; }},
      {"a link to /dev/null",
       [](const std::string& n) { return ::symlink("/dev/null", n.c_str()) == 0; }},
  };
}

inline void RemoveSpecial(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove_all(name, ec);
}

// Runs `step` in a child; its result is the exit status (0 = passed). The
// child ends after `seconds` (SIGALRM) and, outside the AddressSanitizer and
// ThreadSanitizer builds (whose runtimes map far more than that), cannot take
// more than 1 GiB of memory. Returns -1 when it did not end by
// itself with a status.
inline int RunBounded(const std::function<int()>& step, unsigned seconds = 5) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::alarm(seconds);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    rlimit lim{1u << 30, 1u << 30};
    ::setrlimit(RLIMIT_AS, &lim);
#endif
    ::_exit(step());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace orderkit::testing
