// MODEM.DMP holds the log-in record (the Login1 and Login2 values): it is
// never written through a link, and it is private to its owner.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "modem/line_io_fixture.h"
#include "modem/trace.h"
#include "platform/clock.h"

namespace orderkit::modem {
namespace {

using testing::ScopedTempDir;

std::string Contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

unsigned Mode(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(TraceFileLinks, ARecordNeverGoesThroughALink) {
  ScopedTempDir dir;
  platform::ManualClock clock;
  { std::ofstream("mine.txt", std::ios::binary) << "the user's own file\n"; }
  ::chmod("mine.txt", 0644);
  struct Case {
    const char* what;
    const char* target;
  };
  const Case cases[] = {{"link to a file", "mine.txt"}, {"dangling link", "made-by-the-link"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::symlink(c.target, kTraceFile), 0);
    TraceLine("S>", "Login1 secret", clock);
    EXPECT_EQ(Contents("mine.txt"), "the user's own file\n");
    EXPECT_EQ(Mode("mine.txt"), 0644u);
    EXPECT_FALSE(std::filesystem::exists("made-by-the-link"));
    ::unlink(kTraceFile);
  }
}

TEST(TraceFileLinks, TheTraceIsPrivateToItsOwner) {
  ScopedTempDir dir;
  platform::ManualClock clock;
  const mode_t old_mask = ::umask(022);
  TraceLine("S>", "AT", clock);
  EXPECT_EQ(Mode(kTraceFile), 0600u) << "a new trace";
  ::chmod(kTraceFile, 0644);  // left readable by an older release
  TraceLine("S>", "ATZ", clock);
  EXPECT_EQ(Mode(kTraceFile), 0600u) << "an existing trace";
  ::umask(old_mask);
  EXPECT_EQ(Contents(kTraceFile), TraceRecord("S>", "AT", clock.SecondsSinceMidnight()) +
                                      TraceRecord("S>", "ATZ", clock.SecondsSinceMidnight()));
}

}  // namespace
}  // namespace orderkit::modem
