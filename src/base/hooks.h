#pragma once
// Hook bundles are filled in by the program (and by each test that needs
// them); one left unset where it is needed is a wiring fault, reported and
// ended here rather than answered by some default.
#include <cstdio>
#include <cstdlib>

namespace orderkit {

template <typename Fn>
const Fn& Required(const Fn& hook, const char* name) {
  if (!hook) {
    std::fprintf(stderr, "orderkit: hook %s is not set\n", name);
    std::abort();
  }
  return hook;
}

}  // namespace orderkit
