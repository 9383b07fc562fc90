#pragma once
// A process id that is certainly gone, for the tests of lock files left by
// a process that ended.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orderkit::testing {

// A child that ended and was reaped: its id names no process (until the
// kernel hands it out again, which takes a full turn of the id space).
inline pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace orderkit::testing
