// One program per folder: the lock on a folder keeps out a second holder,
// whichever path names the folder, and is let go of by the kernel however
// its holder ends; programs the holder starts do not keep it.
#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace orderkit::platform {
namespace {

namespace fs = std::filesystem;
// What a Take came to, in the words of these tests.
enum class Result : char { kHeld, kBusy, kFailed };
Result KindOf(const Outcome& taken) {
  return taken ? Result::kHeld : taken.error == EWOULDBLOCK ? Result::kBusy : Result::kFailed;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// A child process that takes the lock on `dir`, reports the result through
// a pipe and then waits to be killed.
struct Holder {
  pid_t pid = -1;
  Result result = Result::kFailed;

  explicit Holder(const std::string& dir, uid_t as_user = 0) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      if (as_user != 0 && ::setuid(as_user) != 0) ::_exit(1);
      FolderLock lock;
      const char r = static_cast<char>(KindOf(lock.Take(dir)));
      if (::write(fds[1], &r, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    char r = static_cast<char>(Result::kFailed);
    if (::read(fds[0], &r, 1) == 1) result = static_cast<Result>(r);
    ::close(fds[0]);
  }
  void Kill() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  ~Holder() { Kill(); }
};

TEST(FolderLock, KeepsOutASecondHolderUntilTheFirstIsKilled) {
  orderkit::testing::TempDir dir;
  Holder first(dir.path());
  ASSERT_EQ(first.result, Result::kHeld);
  FolderLock second;
  EXPECT_EQ(KindOf(second.Take(dir.path())), Result::kBusy);
  // The same folder under another name is the same folder.
  fs::create_directory_symlink(dir.path(), dir / "again");
  EXPECT_EQ(KindOf(second.Take(dir / "again")), Result::kBusy);
  EXPECT_EQ(KindOf(second.Take(dir.path() + "/.")), Result::kBusy);
  // Another folder is free.
  fs::create_directory(dir / "other");
  FolderLock other;
  EXPECT_EQ(KindOf(other.Take(dir / "other")), Result::kHeld);

  first.Kill();  // SIGKILL: no code of the holder runs
  EXPECT_EQ(KindOf(second.Take(dir.path())), Result::kHeld);
  // Nothing but the empty lock file was written into the folder.
  std::vector<std::string> names = Entries(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"again", "orderkit.lck", "other"}));
  EXPECT_EQ(fs::file_size(dir / FolderLock::kLockFileName), 0u);
}

// Two users who see the folder differently (one may read it, the other
// only enter and write it) take the same lock: whichever comes second is
// kept out, never let in beside the first.
TEST(FolderLock, TwoUsersWithDifferentRightsOnTheFolderExcludeEachOther) {
  ASSERT_EQ(::geteuid(), 0u) << "the test runs its holders as two users, so it runs as root";
  constexpr uid_t kReader = 0, kWriteOnly = 65534;
  struct Case {
    uid_t first, second;
    Result second_gets;
  };
  const Case cases[] = {
      // The other user's owner-only lock file cannot even be opened.
      {kReader, kWriteOnly, Result::kFailed},
      {kWriteOnly, kReader, Result::kBusy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("first uid " + std::to_string(c.first) + ", second uid " +
                 std::to_string(c.second));
    orderkit::testing::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0733), 0);
    Holder first(dir.path(), c.first);
    ASSERT_EQ(first.result, Result::kHeld);
    Holder second(dir.path(), c.second);
    EXPECT_EQ(second.result, c.second_gets);
  }
}

TEST(FolderLock, AProgramTheHolderStartedDoesNotKeepIt) {
  orderkit::testing::TempDir dir;
  pid_t child = -1;
  {
    FolderLock lock;
    ASSERT_EQ(KindOf(lock.Take(dir.path())), Result::kHeld);
    char sleep_cmd[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_cmd, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  }
  FolderLock again;
  EXPECT_EQ(KindOf(again.Take(dir.path())), Result::kHeld) << "the started program kept the folder";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// A folder that cannot be opened for reading is locked through a private
// lock file in it, with the same exclusion.
TEST(FolderLock, AFolderWithoutReadAccessIsLockedThroughAFileInIt) {
  orderkit::testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0333), 0);
  // Root reads any folder: the holders then run as nobody.
  const uid_t user = ::geteuid() == 0 ? 65534 : 0;
  Holder first(dir.path(), user);
  ASSERT_EQ(first.result, Result::kHeld);
  Holder second(dir.path(), user);
  EXPECT_EQ(second.result, Result::kBusy);
  struct stat st {};
  ASSERT_EQ(::lstat((dir / FolderLock::kLockFileName).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  first.Kill();
  Holder third(dir.path(), user);
  EXPECT_EQ(third.result, Result::kHeld);
}

TEST(FolderLock, AFolderThatIsNotThereFailsWithItsReason) {
  orderkit::testing::TempDir dir;
  FolderLock lock;
  const Outcome taken = lock.Take(dir / "missing");
  EXPECT_EQ(KindOf(taken), Result::kFailed);
  EXPECT_EQ(taken.error, ENOENT);
}

}  // namespace
}  // namespace orderkit::platform
