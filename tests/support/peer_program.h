#pragma once
// Peer programs the tests run (rz, tmux, ser2net, cupsd). `make test`
// installs every one (scripts/deps.sh), so a missing one is a broken set-up:
// the test fails and names the Debian package that brings it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace orderkit::testing {

inline ::testing::AssertionResult PeerInstalled(const std::string& program,
                                                const std::string& package) {
  const std::string probe = "command -v " + program + " >/dev/null 2>&1";
  if (std::system(probe.c_str()) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << program << " is not installed (Debian package " << package
                                       << "; scripts/deps.sh installs it)";
}

}  // namespace orderkit::testing
