// The words a user types to learn what a program is, given to the real
// program in a folder that is ready to send an order (settings, a stored
// order with a card number, a modem and host that answer): each is answered
// on standard output with status 0, nothing is dialed, and no file of the
// folder is opened, read or written.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"
#include "shell/command_line.h"

namespace orderkit::e2e {
namespace {

// What happens to the entries of one folder (opened, read, written, made,
// removed), as the kernel reports it.
class FolderWatch {
 public:
  explicit FolderWatch(const fs::path& dir) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) wd_ = inotify_add_watch(fd_, dir.c_str(), IN_ALL_EVENTS);
  }
  ~FolderWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0 && wd_ >= 0; }
  // The names touched since the last call ("." for the folder itself),
  // leaving out names that start with `ignore`.
  std::vector<std::string> Touched(const std::string& ignore) {
    std::vector<std::string> names;
    alignas(inotify_event) char buf[8192];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        const std::string name = e->len ? e->name : ".";
        if (name.rfind(ignore, 0) != 0) names.push_back(name);
        p += sizeof(inotify_event) + e->len;
      }
    }
    return names;
  }

 private:
  int fd_ = -1, wd_ = -1;
};

class CommandLineWords : public DemoFolderTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(CommandLineWords, AreAnsweredWithoutDialingOrTouchingTheFolder) {
  const std::string word = GetParam();
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  sim_.Start(dir_, "ok");  // its own files are named inbox*
  FolderWatch watch(dir_);
  ASSERT_TRUE(watch.ok()) << errno;

  TmuxSession tmux(OrderkitCommand(" " + word), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.started());
  EXPECT_EQ(tmux.WaitForExit(5000), 0) << tmux.ScreenText();
  const std::string screen = tmux.ScreenText();
  const std::string expected = word == "--version" ? VersionText() : UsageText();
  // The pane shows what went to standard output, line by line.
  for (size_t at = 0, eol; (eol = expected.find('\n', at)) != std::string::npos; at = eol + 1) {
    const std::string line = expected.substr(at, eol - at);
    if (!line.empty()) {
      EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
    }
  }
  EXPECT_EQ(screen.find("Alternate"), std::string::npos) << screen;

  EXPECT_EQ(watch.Touched("inbox"), std::vector<std::string>{});
  EXPECT_EQ(sim_.Log().find("dial AT"), std::string::npos) << sim_.Log();
  EXPECT_FALSE(fs::exists(dir_ / "inbox" / "call-001"));
  EXPECT_EQ(Slurp(dir_ / "TELVDLG.DAT"), kStoredOrder);
}

INSTANTIATE_TEST_SUITE_P(HelpAndVersion, CommandLineWords,
                         ::testing::Values("--help", "-h", "--usage", "--version"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const std::string word = info.param;
                           return word.substr(word.find_first_not_of('-'));
                         });

// A typo of such a habit is refused on standard error with status 2, and
// the folder, the port and the stored order (card number included) are left
// alone: no service run starts.
class UnknownOptions : public DemoFolderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnknownOptions, AreRefusedWithoutDialingOrTouchingTheFolder) {
  const std::string word = GetParam();
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  sim_.Start(dir_, "ok");
  FolderWatch watch(dir_);
  ASSERT_TRUE(watch.ok()) << errno;

  // Standard output goes nowhere: what the pane shows came on standard error.
  TmuxSession tmux(OrderkitCommand(" " + ShellQuote(word) + " >/dev/null"), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.started());
  EXPECT_EQ(tmux.WaitForExit(5000), 2) << tmux.ScreenText();
  const std::string screen = tmux.ScreenText();
  EXPECT_NE(screen.find("orderkit: unknown option '" + word + "' (see orderkit --help)"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Alternate"), std::string::npos) << screen;

  EXPECT_EQ(watch.Touched("inbox"), std::vector<std::string>{});
  EXPECT_EQ(sim_.Log().find("dial AT"), std::string::npos) << sim_.Log();
  EXPECT_FALSE(fs::exists(dir_ / "inbox" / "call-001"));
  EXPECT_EQ(Slurp(dir_ / "TELVDLG.DAT"), kStoredOrder);
}

INSTANTIATE_TEST_SUITE_P(Typos, UnknownOptions, ::testing::Values("-v", "-V", "--verison"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* p = info.param; *p; ++p)
                             name += *p == '-' ? "" : std::string(1, *p);
                           return name + std::to_string(info.index);
                         });

}  // namespace
}  // namespace orderkit::e2e
