#include "platform/outcome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

namespace orderkit::platform {
namespace {

// A failure whose system call left errno at 0 must still read as a failure,
// or the caller would go on as if it had worked.
TEST(Outcome, AFailureNeverReadsAsSuccess) {
  const struct {
    Outcome got;
    int error;
    std::string text;
  } cases[] = {
      {Outcome::Failed(0), EIO, "Input/output error"},
      {Outcome::Failed(0, "Failed to open ordprint.ctl."), EIO, "Failed to open ordprint.ctl."},
      {Outcome::Failed(ENOENT), ENOENT, "No such file or directory"},
      {Outcome::Failed(EACCES, "no lock file taken"), EACCES, "no lock file taken"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.got) << c.text;
    EXPECT_EQ(c.got.error, c.error) << c.text;
    EXPECT_EQ(c.got.text, c.text);
  }
  EXPECT_TRUE(Outcome{});
}

// A failure handed on where a value is expected keeps its errno and text
// and carries no value.
TEST(Outcome, AFailureConvertsToAnOutcomeWithoutItsValue) {
  const OutcomeOf<std::unique_ptr<int>> failed = Outcome::Failed(ENOTTY, "not a terminal");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error, ENOTTY);
  EXPECT_EQ(failed.text, "not a terminal");
  EXPECT_EQ(failed.value, nullptr);
  const OutcomeOf<std::string> made{Outcome{}, "office-12"};
  EXPECT_TRUE(made);
  EXPECT_EQ(made.value, "office-12");
}

}  // namespace
}  // namespace orderkit::platform
