#pragma once
// Runs a step in a child process that has no descriptor left to open, for
// the tests of what code says when an open fails with EMFILE.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace orderkit::testing {

// `step` runs in a child in which every descriptor from 3 on is taken (the
// limit lowered to 8, the rest filled with copies of standard input); it
// passes when the child's `step` returns true.
inline void ExpectWithoutDescriptors(const std::function<bool()>& step) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit low{8, 8};
    ::setrlimit(RLIMIT_NOFILE, &low);
    while (::dup(0) >= 0) {
    }
    ::_exit(step() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace orderkit::testing
