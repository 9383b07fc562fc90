// The terminal window closed in the middle of a call, the way a user does
// it: ORDERKIT runs from an interactive bash in tmux and the tmux session
// goes away. The program then gets more than one hang-up at once (the
// kernel's, and bash's to its jobs); it must still leave in order: the port
// closed, comm.inp (dial string and log-in) deleted, the lock file gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"
#include "platform/folder_lock.h"
#include "support/wait_until.h"

namespace orderkit::e2e {
namespace {

// Ended, as far as another process can tell: no such process, or a zombie
// that its new parent has not reaped yet.
// A leader shown as a zombie may still have threads on their way out, and
// they hold the descriptors (the folder lock among them) until the last one
// is gone: ended is a zombie with no thread left beside it.
bool Ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  std::string pid_field, name, state;
  stat >> pid_field >> name >> state;
  if (state != "Z" && state != "X") return false;
  std::error_code ec;
  size_t threads = 0;
  for (auto it = std::filesystem::directory_iterator(proc + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++threads;
  }
  return threads <= 1;
}

class WindowClosed : public DemoFolderTest {
 protected:
  void SetUp() override {
    DemoFolderTest::SetUp();
    lock_dir_ = dir_ / "lock";
    ASSERT_NO_FATAL_FAILURE(UseLockFolder(lock_dir_));
    Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  }
  // The lock files in the test's lock folder.
  int LockFiles() const {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(lock_dir_)) n += entry.is_regular_file();
    return n;
  }

  fs::path lock_dir_;
};

TEST_F(WindowClosed, DuringTheCallTheProgramStillLeavesInOrder) {
  sim_.Start(dir_, "ok,dial-delay=60000");
  // bash is the terminal's session leader, as in a terminal emulator.
  TmuxSession tmux("PS1='shell> ' exec bash --norc --noprofile -i", 80, 25, dir_.string());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitFor("shell>")) << tmux.ScreenText();
  const fs::path pid_file = dir_ / "orderkit.pid";
  tmux.SendLiteral(OrderkitCommandWithPid(pid_file, " x"));
  tmux.SendKeys("Enter");
  ASSERT_NO_FATAL_FAILURE(AnswerUntilDialing(tmux));
  const pid_t pid = ReadPid(pid_file);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(fs::exists(dir_ / "comm.inp"));
  ASSERT_EQ(LockFiles(), 1);

  tmux.Close();
  ASSERT_TRUE(orderkit::testing::WaitUntil([pid] { return Ended(pid); }, 20000))
      << "the program is still running after its window closed";
  EXPECT_FALSE(fs::exists(dir_ / "comm.inp")) << "the dial string and log-in were left behind";
  EXPECT_EQ(LockFiles(), 0);
  EXPECT_TRUE(sim_.LogHas("DTR off", 2000)) << sim_.Log();
  EXPECT_EQ(Slurp(dir_ / "TELVDLG.DAT"), kStoredOrder);
}

// Started as the leader of a session of its own (setsid, su -c, some
// terminal emulators and ssh set-ups), the program gets no hang-up signal
// when its terminal goes: the terminal's end of input is the request to
// stop, and it leaves the same orderly way instead of spinning for ever
// with the folder and the port held.
TEST_F(WindowClosed, AsItsOwnSessionLeaderTheProgramStillLeavesInOrder) {
  sim_.Start(dir_, "ok,dial-delay=60000");
  const fs::path pid_file = dir_ / "orderkit.pid";
  TmuxSession tmux("setsid -w " + OrderkitCommandWithPid(pid_file, " x"), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.started());
  ASSERT_NO_FATAL_FAILURE(AnswerUntilDialing(tmux));
  const pid_t pid = ReadPid(pid_file);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::getsid(pid), pid) << "not the leader of a session of its own";
  ASSERT_TRUE(fs::exists(dir_ / "comm.inp"));
  ASSERT_EQ(LockFiles(), 1);

  const auto closed = std::chrono::steady_clock::now();
  tmux.Close();
  ASSERT_TRUE(orderkit::testing::WaitUntil([pid] { return Ended(pid); }, 20000))
      << "the program is still running after its terminal went away";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - closed);
  EXPECT_LT(took.count(), 10000);
  EXPECT_FALSE(fs::exists(dir_ / "comm.inp")) << "the dial string and log-in were left behind";
  EXPECT_EQ(LockFiles(), 0);
  platform::FolderLock next;
  const platform::Outcome taken = next.Take(dir_.string());
  EXPECT_TRUE(taken) << taken.text;
  EXPECT_TRUE(sim_.LogHas("DTR off", 2000)) << sim_.Log();
  EXPECT_EQ(Slurp(dir_ / "TELVDLG.DAT"), kStoredOrder);
}

}  // namespace
}  // namespace orderkit::e2e
