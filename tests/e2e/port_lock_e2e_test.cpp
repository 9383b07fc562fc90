// The real program and other programs' ports: a lock file of a live
// process keeps ORDERKIT off a port, a stale one is cleared, and the
// program's own lock file lives exactly as long as it holds the port,
// however it ends. The lock folder is the test's own (Lock Folder in
// section Ports); COM1 is a pseudo-terminal of the test, COM2 the simulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"
#include "support/dead_pid.h"
#include "support/pty_pair.h"

namespace orderkit::e2e {
namespace {

const char kStoredOrder[] =
    "[ORDER]\r\n201=Ada\r\n202=B\r\n203=Lovelace\r\n204=\r\n213=12 Analytical Row\r\n214=\r\n"
    "215=London\r\n216=\r\n217=W1\r\n218=UK\r\n222=0201234567\r\n223=\r\n224=\r\n"
    "1213=4111 1111 1111 1111\r\n1214=11\r\n1215=2031\r\n1256=Visa\r\n"
    "\r\r\n[SYSTEM]\r\nVersion=1.0\r\n";

std::string LockText(pid_t pid) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%10d\n", static_cast<int>(pid));
  return buf;
}

// The lock file's name for a link to a pseudo-terminal: /dev/pts/3 is LCK..pts_3.
std::string LockNameOf(const fs::path& link) {
  const std::string dev = fs::canonical(link).string();
  EXPECT_EQ(dev.rfind("/dev/pts/", 0), 0u) << dev;
  return "LCK..pts_" + dev.substr(9);
}

class PortLocks : public DemoFolderTest {
 protected:
  void SetUp() override {
    DemoFolderTest::SetUp();
    lock_dir_ = dir_ / "lock";
    ASSERT_NO_FATAL_FAILURE(UseLockFolder(lock_dir_));
    Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  }
  void TearDown() override {
    pty_.reset();
    DemoFolderTest::TearDown();
  }
  void Debug() {
    std::string ini = Slurp(dir_ / "TELVANE.INI");
    const size_t at = ini.find("DEBUG=0");
    ASSERT_NE(at, std::string::npos);
    ini[at + 6] = '1';
    Spit(dir_ / "TELVANE.INI", ini);
  }
  // COM1 becomes a pseudo-terminal that the test holds; its far end shows
  // whatever reaches it.
  void Com1Pty() {
    pty_ = std::make_unique<orderkit::testing::PtyPair>();
    ASSERT_TRUE(pty_->ok());
    fs::create_symlink(pty_->path(), dir_ / "dev/COM1");
  }
  std::string Com1Received() const {
    std::string out;
    if (!pty_) return out;
    char buf[256];
    for (ssize_t n; (n = read(pty_->master(), buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    return out;
  }
  fs::path LockOf(const std::string& port) const {
    return lock_dir_ / LockNameOf(dir_ / "dev" / port);
  }
  static mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  static ino_t InodeOf(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // The service run until the modem has the dial in hand; the program's id.
  pid_t StartServiceRun(std::unique_ptr<TmuxSession>& tmux) {
    const fs::path pid_file = dir_ / "orderkit.pid";
    tmux = std::make_unique<TmuxSession>(OrderkitCommandWithPid(pid_file, " x"), 80, 25,
                                         dir_.string());
    EXPECT_TRUE(tmux->started());
    AnswerUntilDialing(*tmux);
    return ReadPid(pid_file);
  }

  fs::path lock_dir_;
  std::unique_ptr<orderkit::testing::PtyPair> pty_;
};

TEST_F(PortLocks, ScanPassesOverALockedCom1AndFindsTheModemOnCom2) {
  fs::remove(dir_ / "TELVDLG.DAT");
  Debug();
  ASSERT_NO_FATAL_FAILURE(Com1Pty());
  const fs::path com1_lock = lock_dir_ / LockNameOf(dir_ / "dev/COM1");
  Spit(com1_lock, LockText(getpid()));  // another dialer: this test
  const ino_t com1_inode = InodeOf(com1_lock);
  sim_.Start(dir_, "ok");

  TmuxSession tmux(OrderkitCommand(), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.started());
  ASSERT_NO_FATAL_FAILURE(TypeOrderAndPressOrder(tmux));
  const std::string why = "Com1: locked by process " + std::to_string(getpid());
  ASSERT_TRUE(tmux.WaitFor(why, 30000)) << tmux.ScreenText();
  EXPECT_NE(tmux.ScreenText().find("Port 1:  0"), std::string::npos) << tmux.ScreenText();
  EXPECT_NE(tmux.ScreenText().find("2:  1"), std::string::npos) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Telephone Setup", 90000)) << tmux.ScreenText();

  // The modem's port is held, under our lock file; COM1 got nothing.
  const fs::path com2_lock = LockOf("COM2");
  EXPECT_EQ(Com1Received(), "");
  EXPECT_EQ(Slurp(com1_lock), LockText(getpid()));
  EXPECT_EQ(InodeOf(com1_lock), com1_inode);
  ASSERT_TRUE(fs::exists(com2_lock));
  EXPECT_EQ(ModeOf(com2_lock), 0644u);

  tmux.SendKeys("M-c");
  ASSERT_TRUE(tmux.WaitFor("Thank you for ordering", 60000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
  EXPECT_EQ(Received(), Slurp(dir_ / "TELVDLG.DAT"));
  EXPECT_EQ(Com1Received(), "");
  EXPECT_EQ(Slurp(com1_lock), LockText(getpid()));
  EXPECT_FALSE(fs::exists(com2_lock));
}

TEST_F(PortLocks, StaleLockIsRemovedThePortUsedAndOurLockGoneAtTheEnd) {
  sim_.Start(dir_, "ok");
  const fs::path lock = LockOf("COM2");
  const pid_t dead = orderkit::testing::DeadPid();
  Spit(lock, LockText(dead));

  std::unique_ptr<TmuxSession> tmux;
  const pid_t pid = StartServiceRun(tmux);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Slurp(lock), LockText(pid));
  EXPECT_EQ(ModeOf(lock), 0644u);
  ASSERT_TRUE(tmux->WaitFor("Thank you for ordering", 60000)) << tmux->ScreenText();
  tmux->SendKeys("Enter");
  EXPECT_EQ(tmux->WaitForExit(), 0) << tmux->ScreenText();
  EXPECT_EQ(Received(), kStoredOrder);
  EXPECT_FALSE(fs::exists(lock));
  const std::string dump = Slurp(dir_ / "MODEM.DMP");
  EXPECT_NE(dump.find("N> Com2 dev/COM2: stale lock of process " + std::to_string(dead) +
                      " removed (" + lock.string() + ")"),
            std::string::npos)
      << dump;
}

TEST_F(PortLocks, ServiceRunOnAPortLockedByALiveProcessIsOpenFailedAndTracedWhy) {
  sim_.Start(dir_, "ok");
  const fs::path lock = LockOf("COM2");
  Spit(lock, LockText(getpid()));

  TmuxSession tmux(OrderkitCommand(" x"), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitFor("Alternate")) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Open Failed", 20000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 1) << tmux.ScreenText();
  EXPECT_EQ(Slurp(lock), LockText(getpid()));
  EXPECT_EQ(sim_.Log().find("opened by the program"), std::string::npos) << sim_.Log();
  const std::string dump = Slurp(dir_ / "MODEM.DMP");
  EXPECT_NE(dump.find("N> Com2 dev/COM2: locked by process " + std::to_string(getpid()) + " (" +
                      lock.string() + ")"),
            std::string::npos)
      << dump;
  // Once the terminal is back, standard error says why and what became of the order.
  const std::string after = tmux.ScreenText();
  EXPECT_NE(after.find("orderkit: COM2 dev/COM2: locked by process " + std::to_string(getpid())),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("orderkit: order not sent: COM2 would not open"), std::string::npos)
      << after;
}

class PortLockSignals : public PortLocks, public ::testing::WithParamInterface<int> {};

TEST_P(PortLockSignals, OurLockFileGoesWhenTheProgramIsStopped) {
  const int sig = GetParam();
  sim_.Start(dir_, "ok,dial-delay=60000");
  const fs::path lock = LockOf("COM2");
  std::unique_ptr<TmuxSession> tmux;
  const pid_t pid = StartServiceRun(tmux);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Slurp(lock), LockText(pid));
  EXPECT_EQ(ModeOf(lock), 0644u);
  kill(pid, sig);
  EXPECT_EQ(tmux->WaitForExit(), 128 + sig) << tmux->ScreenText();
  EXPECT_FALSE(fs::exists(lock)) << lock;
}

INSTANTIATE_TEST_SUITE_P(TermHupInt, PortLockSignals, ::testing::Values(SIGTERM, SIGHUP, SIGINT));

TEST_F(PortLocks, EvenAnEndThatCannotGoInOrderLeavesNoLockFile) {
  // SIGQUIT is not asked to end in order: the terminal's handler restores
  // the screen and the signal ends the program at once.
  sim_.Start(dir_, "ok,dial-delay=60000");
  const fs::path lock = LockOf("COM2");
  std::unique_ptr<TmuxSession> tmux;
  const pid_t pid = StartServiceRun(tmux);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(Slurp(lock), LockText(pid));
  kill(pid, SIGQUIT);
  EXPECT_EQ(tmux->WaitForExit(), 128 + SIGQUIT) << tmux->ScreenText();
  EXPECT_FALSE(fs::exists(lock)) << lock;
}

}  // namespace
}  // namespace orderkit::e2e
