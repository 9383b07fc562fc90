// The termios backend leaves the console and other programs' ttys alone
// and holds the lock file of the tty it has open. Real pseudo-terminals;
// the lock folder and the console list are the test's own.
#include "serial/tty/port_rules.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "serial/com_service.h"
#include "serial/tty/console.h"
#include "serial/tty/termios_device.h"
#include "support/dead_pid.h"
#include "support/port_table.h"
#include "support/pty_pair.h"
#include "support/recording_port_report.h"
#include "support/temp_dir.h"

namespace orderkit::serial {
namespace {

namespace fs = std::filesystem;
using orderkit::testing::DeadPid;
using orderkit::testing::ReadFile;
using orderkit::testing::WriteFile;

struct Pty : orderkit::testing::PtyPair {
  // Whatever reached the far end so far.
  std::string Drain() const {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(master(), buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    return out;
  }
  std::string LockName() const { return "LCK..pts_" + path().substr(path().rfind('/') + 1); }
};

class PortRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty_.path().empty());
    temp_ = std::make_unique<orderkit::testing::TempDir>("ok_rules");
    dir_ = temp_->path();
    fs::create_directory(dir_ / "lock");
    WriteFile(dir_ / "console", "tty0\n");  // a console that is none of our ptys
    lock_file_ = dir_ / "lock" / pty_.LockName();
    rules_.lock_folder = (dir_ / "lock").string();
    rules_.console = {(dir_ / "console").string(), ""};
    rules_.report = &report_;
  }
  void TearDown() override { temp_.reset(); }

  // COM1 is the pty; COM2 has no device.
  ComService& Service() {
    auto factory =
        std::make_unique<TermiosDeviceFactory>(orderkit::testing::PortOne(pty_.path()), rules_);
    factory_ = factory.get();
    com_ = std::make_unique<ComService>(std::move(factory), clock_);
    return *com_;
  }
  int16_t Open() {
    int16_t st = 99;
    com_->ComOpen(1, 2400, 0, 1, 8, st);
    return st;
  }
  int16_t Close() {
    int16_t st = 99;
    com_->ComClose(1, st);
    return st;
  }

  platform::SystemClock clock_;
  Pty pty_;
  std::unique_ptr<orderkit::testing::TempDir> temp_;
  fs::path dir_, lock_file_;
  PortRules rules_;
  orderkit::testing::RecordingPortReport report_;
  std::vector<std::string>& reports_ = report_.lines;
  TermiosDeviceFactory* factory_ = nullptr;
  std::unique_ptr<ComService> com_;
};

TEST_F(PortRulesTest, OpenTtyHoldsItsLockFileUntilClosed) {
  ComService& com = Service();
  ASSERT_EQ(Open(), 0) << "errno " << com.LastErrno();
  EXPECT_EQ(ReadFile(lock_file_), LockFileText(::getpid()));
  struct stat st {};
  ASSERT_EQ(::stat(lock_file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(factory_->Note(1).reason, "");
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(Close(), 0);
  EXPECT_FALSE(fs::exists(lock_file_));

  // The service's end closes an open port, and with it goes the lock.
  ASSERT_EQ(Open(), 0);
  ASSERT_TRUE(fs::exists(lock_file_));
  com_.reset();
  EXPECT_FALSE(fs::exists(lock_file_));
}

TEST_F(PortRulesTest, TtyLockedByALiveProcessIsNoPortAndNeverTouched) {
  WriteFile(lock_file_, LockFileText(1));
  termios before{};
  ASSERT_EQ(::tcgetattr(pty_.slave(), &before), 0);
  ComService& com = Service();
  EXPECT_EQ(Open(), kComNoPort);
  EXPECT_EQ(com.LastErrno(), EBUSY);
  EXPECT_EQ(factory_->Note(1).reason, "locked by process 1");
  int16_t st = 99;
  com.ComCheck(1, st);
  EXPECT_EQ(st, kComNoPort);
  EXPECT_EQ(ReadFile(lock_file_), LockFileText(1));
  EXPECT_EQ(pty_.Drain(), "");
  termios after{};
  ASSERT_EQ(::tcgetattr(pty_.slave(), &after), 0);
  EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_[0],
            "COM1 " + pty_.path() + ": locked by process 1 (" + lock_file_.string() + ")");
}

TEST_F(PortRulesTest, LiveLockUnderAnotherNameOfTheDeviceCountsToo) {
  // COM1 is a link, as a udev name or a test's dev/COM1 is; another
  // dialer locked it by the link's path, or by the short pty name.
  const fs::path link = dir_ / "COM1";
  fs::create_symlink(pty_.path(), link);
  std::string by_link = link.string();
  for (char& c : by_link) {
    if (c == '/') c = '_';
  }
  const std::string names[] = {"LCK.." + by_link, "LCK.." + pty_.path().substr(9)};
  for (const std::string& name : names) {
    WriteFile(dir_ / "lock" / name, LockFileText(1));
    auto factory =
        std::make_unique<TermiosDeviceFactory>(orderkit::testing::PortOne(link.string()), rules_);
    TermiosDeviceFactory& ttys = *factory;
    ComService com(std::move(factory), clock_);
    int16_t st = 99;
    com.ComOpen(1, 2400, 0, 1, 8, st);
    EXPECT_EQ(st, kComNoPort) << name;
    EXPECT_EQ(ttys.Note(1).reason, "locked by process 1") << name;
    EXPECT_EQ(ttys.Note(1).file, (dir_ / "lock" / name).string());
    EXPECT_FALSE(fs::exists(lock_file_)) << name;
    EXPECT_EQ(pty_.Drain(), "");

    // A stale one under another name is not ours to judge: it is left.
    WriteFile(dir_ / "lock" / name, LockFileText(DeadPid()));
    com.ComOpen(1, 2400, 0, 1, 8, st);
    EXPECT_EQ(st, 0) << name;
    EXPECT_TRUE(fs::exists(dir_ / "lock" / name));
    com.ComClose(1, st);
    fs::remove(dir_ / "lock" / name);
  }
}

TEST_F(PortRulesTest, StaleLockIsRemovedAndThePortUsed) {
  const pid_t dead = DeadPid();
  WriteFile(lock_file_, LockFileText(dead));
  ComService& com = Service();
  ASSERT_EQ(Open(), 0) << "errno " << com.LastErrno();
  EXPECT_EQ(ReadFile(lock_file_), LockFileText(::getpid()));
  EXPECT_EQ(factory_->Note(1).reason, "stale lock of process " + std::to_string(dead) + " removed");
  int16_t st = 99;
  com.ComWrite(1, "AT\r", st);
  ASSERT_EQ(st, 0);
  EXPECT_TRUE(com.WaitTxDrained(1, clock_.MonotonicMs() + 5000));
  EXPECT_EQ(Close(), 0);
  EXPECT_FALSE(fs::exists(lock_file_));
}

TEST_F(PortRulesTest, LockFolderWeCannotWriteStillLetsThePortOpen) {
  // A file where the folder should be: refused to root as well.
  WriteFile(dir_ / "notafolder", "");
  rules_.lock_folder = (dir_ / "notafolder").string();
  ComService& com = Service();
  ASSERT_EQ(Open(), 0) << "errno " << com.LastErrno();
  EXPECT_EQ(factory_->Note(1).reason, "no lock file taken (Not a directory)");
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("no lock file taken"), std::string::npos) << reports_[0];
  EXPECT_EQ(Close(), 0);
}

TEST_F(PortRulesTest, TtyThatAnotherProgramHoldsIsNoPortAndSaysSo) {
  // Another program has it under its advisory lock (without a lock file).
  const int other = ::open(pty_.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ComService& com = Service();
  EXPECT_EQ(Open(), kComNoPort);
  EXPECT_EQ(com.LastErrno(), EWOULDBLOCK);
  EXPECT_EQ(factory_->Note(1).reason, kInUseReason);
  int16_t st = 99;
  com.ComCheck(1, st);
  EXPECT_EQ(st, kComNoPort);
  EXPECT_FALSE(fs::exists(lock_file_)) << "our lock file outlived the refused open";
  ::close(other);
  EXPECT_EQ(Open(), 0);
  EXPECT_EQ(factory_->Note(1).reason, "");
}

TEST_F(PortRulesTest, TheConsoleIsNoPortAndGetsNothing) {
  // The fixture's console list names the pty, as the kernel would name ttyS0.
  WriteFile(dir_ / "console", "tty0 " + pty_.path().substr(5) + "\n");
  termios before{};
  ASSERT_EQ(::tcgetattr(pty_.slave(), &before), 0);
  ComService& com = Service();
  EXPECT_EQ(Open(), kComNoPort);
  EXPECT_EQ(com.LastErrno(), EBUSY);
  EXPECT_EQ(factory_->Note(1).reason, "the system console");
  int16_t st = 99;
  com.ComCheck(1, st);
  EXPECT_EQ(st, kComNoPort);
  EXPECT_EQ(pty_.Drain(), "");
  EXPECT_FALSE(fs::exists(lock_file_));
  termios after{};
  ASSERT_EQ(::tcgetattr(pty_.slave(), &after), 0);
  EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_[0], "COM1 " + pty_.path() + ": the system console");

  // Once the console is elsewhere the port is an ordinary one.
  WriteFile(dir_ / "console", "ttyS0\n");
  EXPECT_EQ(Open(), 0);
}

// The claim itself: a refusal is EBUSY with the trace's line for the user,
// and what was found comes back either way, a warning without a refusal.
TEST_F(PortRulesTest, ClaimTellsARefusalByErrnoAndLineAndKeepsAWarning) {
  UucpLock lock;
  WriteFile(dir_ / "console", "tty0 " + pty_.path().substr(5) + "\n");
  platform::OutcomeOf<PortNote> claim = ClaimTty(pty_.path(), rules_, lock);
  EXPECT_EQ(claim.error, EBUSY);
  EXPECT_EQ(claim.text, pty_.path() + ": the system console");
  EXPECT_EQ(claim.value.reason, "the system console");

  WriteFile(dir_ / "console", "tty0\n");
  WriteFile(lock_file_, LockFileText(1));
  claim = ClaimTty(pty_.path(), rules_, lock);
  EXPECT_EQ(claim.error, EBUSY);
  EXPECT_EQ(claim.text, pty_.path() + ": locked by process 1 (" + lock_file_.string() + ")");
  EXPECT_EQ(claim.value.file, lock_file_.string());
  EXPECT_EQ(ReadFile(lock_file_), LockFileText(1));

  fs::remove(lock_file_);
  WriteFile(dir_ / "notafolder", "");
  rules_.lock_folder = (dir_ / "notafolder").string();
  claim = ClaimTty(pty_.path(), rules_, lock);
  EXPECT_TRUE(claim) << claim.text;
  EXPECT_EQ(claim.text, "");
  EXPECT_EQ(claim.value.reason, "no lock file taken (Not a directory)");
}

// A program whose controlling terminal is the pty, given that pty (by its
// path, through a link, as /dev/tty) for COM1: no port, the terminal
// untouched, the trace told why. Another pty is an ordinary port.
TEST_F(PortRulesTest, TheProgramsOwnTerminalIsNoPort) {
  Pty other;
  ASSERT_TRUE(other.ok());
  fs::create_symlink(pty_.path(), dir_ / "COM1");
  termios before{};
  ASSERT_EQ(::tcgetattr(pty_.slave(), &before), 0);
  const std::vector<std::string> paths = {pty_.path(), (dir_ / "COM1").string(), "/dev/tty",
                                          other.path()};
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A session of its own whose controlling terminal is the pty.
    ::close(out[0]);
    const int ctty = ::setsid() < 0 ? -1 : ::open(pty_.path().c_str(), O_RDWR);
    std::string result = ctty < 0 ? "no controlling terminal\n" : "";
    for (const std::string& path : paths) {
      auto factory =
          std::make_unique<TermiosDeviceFactory>(orderkit::testing::PortOne(path), rules_);
      TermiosDeviceFactory& notes = *factory;
      ComService com(std::move(factory), clock_);
      int16_t st = 99;
      com.ComOpen(1, 2400, 0, 1, 8, st);
      result += std::to_string(st) + " " + notes.Note(1).reason + "\n";
      com.ComClose(1, st);
    }
    (void)!::write(out[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string result;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) result.append(buf, size_t(n));
  ::close(out[0]);
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  const std::string refused = std::to_string(kComNoPort) + " the terminal this program runs on\n";
  EXPECT_EQ(result, refused + refused + refused + "0 \n");
  EXPECT_EQ(pty_.Drain(), "");
  termios after{};
  ASSERT_EQ(::tcgetattr(pty_.slave(), &after), 0);
  EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
}

// The terminal the screen draws on counts even when it is not the
// controlling one (a program started without one, its output on a pty).
TEST(OwnTerminalDevices, TheScreensTerminalCountsWithoutAControllingOne) {
  Pty screen, other;
  ASSERT_TRUE(screen.ok() && other.ok());
  const orderkit::testing::TempDir temp("ok_own_tty");
  WriteFile(fs::path(temp.path()) / "stat",
            "42 (a (b) c) S 1 42 42 0 -1 4194560\n");  // tty_nr 0: none
  const OwnTerminalSource source{(fs::path(temp.path()) / "stat").string(), "", {screen.slave()}};
  EXPECT_EQ(OwnTerminalDevices(source).size(), 2u) << "/dev/tty and the screen's pty";
  EXPECT_TRUE(IsOwnTerminal(screen.path(), source));
  EXPECT_TRUE(IsOwnTerminal("/dev/tty", source));
  EXPECT_FALSE(IsOwnTerminal(other.path(), source));
  EXPECT_FALSE(IsOwnTerminal("/dev/null", source));
}

TEST(ConsoleDevices, ListedNamesVirtualConsolesAndDevConsole) {
  const orderkit::testing::TempDir temp("ok_console");
  const fs::path dir = temp.path();
  auto has = [](const std::vector<dev_t>& v, unsigned maj, unsigned min) {
    return std::find(v.begin(), v.end(), makedev(maj, min)) != v.end();
  };
  WriteFile(dir / "list", "tty0 null ../etc/passwd\n");
  const std::vector<dev_t> listed = ConsoleDevices({(dir / "list").string(), ""});
  EXPECT_TRUE(has(listed, 5, 1)) << "/dev/console itself";
  EXPECT_TRUE(has(listed, 4, 0));
  EXPECT_TRUE(has(listed, 4, 63)) << "tty0 stands for every virtual console";
  EXPECT_FALSE(has(listed, 4, 64)) << "ttyS0 is no virtual console";
  EXPECT_TRUE(has(listed, 1, 3)) << "/dev/null, by its name";
  EXPECT_EQ(listed.size(), 1u + 64u + 1u);

  // No list and no /dev/console to ask: only /dev/console counts.
  const std::vector<dev_t> none = ConsoleDevices({(dir / "missing").string(), ""});
  EXPECT_EQ(none, std::vector<dev_t>{makedev(5, 1)});

  EXPECT_TRUE(IsConsole("/dev/null", {(dir / "list").string(), ""}));
  EXPECT_FALSE(IsConsole("/dev/null", {(dir / "missing").string(), ""}));
  EXPECT_FALSE(IsConsole((dir / "list").string(), {(dir / "list").string(), ""}));
}

}  // namespace
}  // namespace orderkit::serial
