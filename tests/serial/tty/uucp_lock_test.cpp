// The lock files dialers agree on, in a lock folder of the test's own.
#include "serial/tty/uucp_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/dead_pid.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

namespace orderkit::serial {
namespace {

namespace fs = std::filesystem;
using orderkit::testing::DeadPid;
using orderkit::testing::ReadFile;
using orderkit::testing::WriteFile;

// Gives each test a lock folder of its own, so no test sees a lock file left by another and the
// system's folder is not touched. Tests put the state they need into File(), call Acquire, then
// check both the outcome and what is on disk.
class LockFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<orderkit::testing::TempDir>("ok_lock");
    dir_ = temp_->path();
  }
  // Runs after the test body's locals are destroyed, so a lock still held there is released while
  // its folder exists.
  void TearDown() override { temp_.reset(); }
  // Must stay the name that the short Acquire below passes on, or tests would inspect a different
  // file from the one locked.
  fs::path File() const { return dir_ / "LCK..ttyT1"; }
  // What an Acquire came to, and what it said of it.
  enum class Outcome { kTaken, kUntaken, kHeld };
  // Folds the result into one outcome and one text. Success is kTaken, EBUSY is kHeld, and other
  // errors are kUntaken, meaning there is no lock but nobody was found holding the device. The
  // reason can be filled on success too: a clean take gives an empty one, a replaced stale lock
  // gives a note.
  static Outcome Acquire(UucpLock& lock, const std::string& folder, const std::string& name,
                         std::string& reason) {
    const platform::OutcomeOf<std::string> got = lock.Acquire(folder, name);
    reason = got ? got.value : got.text;
    return got ? Outcome::kTaken : got.error == EBUSY ? Outcome::kHeld : Outcome::kUntaken;
  }
  Outcome Acquire(UucpLock& lock, std::string& reason) {
    return Acquire(lock, dir_.string(), "LCK..ttyT1", reason);
  }

  std::unique_ptr<orderkit::testing::TempDir> temp_;
  fs::path dir_;
};

// The id is right-aligned with blanks to ten characters: 1234 gets six blanks, 4194304 gets three.
// With the newline the file is eleven bytes.
TEST(LockFileText, TenCharactersAndANewline) {
  EXPECT_EQ(LockFileText(1234), "      1234\n");
  EXPECT_EQ(LockFileText(4194304), "   4194304\n");
}

// Zero means that no usable id was found. Blanks before the number and words after it are
// accepted, but letters joined to it (12ab), a negative number and one too large for pid_t are
// not.
TEST(ParseLockFile, UsualAndOldForms) {
  int32_t binary = 4321;
  std::string four(4, '\0');
  // The old form is the raw integer in the machine's own byte order. It is four bytes long, and so
  // is the text "1234" below, so length alone cannot tell the two forms apart.
  std::memcpy(four.data(), &binary, 4);
  const struct {
    std::string text;
    pid_t want;
  } cases[] = {
      {"      1234\n", 1234},
      {"1234", 1234},
      {"  42 uucp\n", 42},
      {"77\r\n", 77},
      {four, 4321},
      {"", 0},
      {"\n", 0},
      {"abc\n", 0},
      {"12ab\n", 0},
      {"99999999999\n", 0},
      {"-5\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLockFile(c.text), c.want) << "[" << c.text << "]";
}

TEST(LockFileName, TheDeviceThePathLeadsTo) {
  const orderkit::testing::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const std::string pts = pty.path();  // /dev/pts/N
  ASSERT_EQ(pts.rfind("/dev/pts/", 0), 0u) << pts;
  // Nine is the length of "/dev/pts/": for /dev/pts/3 this gives LCK..pts_3. The directory stays
  // in the name, since a bare 3 would not say what kind of device it is.
  const std::string want_pts = "LCK..pts_" + pts.substr(9);

  const orderkit::testing::TempDir temp("ok_lockname");
  const fs::path dir = temp.path();
  fs::create_symlink(pts, dir / "COM1");
  WriteFile(dir / "plain", "");
  const struct {
    std::string path;
    std::string want;
  } cases[] = {
      {"/dev/null", "LCK..null"},
      {pts, want_pts},
      {(dir / "COM1").string(), want_pts},  // a link is named after its device
      {(dir / "plain").string(), "LCK..plain"},
      {(dir / "missing").string(), ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LockFileName(c.path), c.want) << c.path;
}

TEST(OtherLockFileNames, TheNamesOtherDialersGiveTheSameDevice) {
  const orderkit::testing::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const std::string pts = pty.path();
  const std::string number = pts.substr(9);
  const orderkit::testing::TempDir temp("ok_othernames");
  const fs::path dir = temp.path();
  fs::create_symlink(pts, dir / "COM1");
  // The path sub/../COM1 can only be walked if sub exists; without it the case would be one more
  // missing device.
  fs::create_directory(dir / "sub");
  // The whole path with each slash made an underscore: /tmp/x/COM1 becomes _tmp_x_COM1. The path
  // with sub/.. expects the same text, so dots are resolved while the link's own name is kept.
  std::string flat = (dir / "COM1").string();
  for (char& c : flat) {
    if (c == '/') c = '_';
  }
  const struct {
    std::string path;
    std::vector<std::string> want;
  } cases[] = {
      {pts, {"LCK.." + number}},
      {(dir / "COM1").string(), {"LCK.." + flat, "LCK..COM1", "LCK.." + number}},
      {(dir / "sub/../COM1").string(), {"LCK.." + flat, "LCK..COM1", "LCK.." + number}},
      {"/dev/null", {}},
      {(dir / "missing").string(), {}},
  };
  // Compares whole vectors, so the order of the names counts as well. The name LockFileName gives
  // is not repeated here, which is why /dev/null has none.
  for (const auto& c : cases) EXPECT_EQ(OtherLockFileNames(c.path), c.want) << c.path;
}

// Our own id counts as no holder, like a dead process, an unparsable file or a missing one.
// Acquire is stricter: it refuses a file it cannot parse.
TEST_F(LockFolder, LiveHolderIsAnotherLiveProcessOnly) {
  const struct {
    std::string text;
    pid_t want;
  } cases[] = {
      {LockFileText(1), 1},
      {LockFileText(DeadPid()), 0},
      {LockFileText(::getpid()), 0},
      {"garbage", 0},
  };
  for (const auto& c : cases) {
    WriteFile(File(), c.text);
    EXPECT_EQ(LiveHolder(dir_.string(), File().filename().string()), c.want) << c.text;
  }
  EXPECT_EQ(LiveHolder(dir_.string(), "LCK..none"), 0);
}

TEST(SystemLockFolder, RunLockElseVarLock) {
  const std::string folder = SystemLockFolder();
  EXPECT_TRUE(folder == "/run/lock" || folder == "/var/lock") << folder;
  if (fs::is_directory("/run/lock")) {
    EXPECT_EQ(folder, "/run/lock");
  }
}

TEST_F(LockFolder, TakenWithOurIdMode0644AndRemovedOnRelease) {
  const mode_t old_mask = ::umask(077);  // the mode must not depend on it
  UucpLock lock;
  // Starts non-empty, so the check for an empty reason proves that Acquire set it.
  std::string reason = "x";
  // Not an ASSERT: a failure must still reach the next line, because the umask belongs to the
  // whole process and would carry over into later tests.
  EXPECT_EQ(Acquire(lock, reason), Outcome::kTaken);
  ::umask(old_mask);
  EXPECT_EQ(reason, "");
  EXPECT_TRUE(lock.Held());
  EXPECT_EQ(lock.Path(), File().string());
  EXPECT_EQ(ReadFile(File()), LockFileText(::getpid()));
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  lock.Release();
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_FALSE(lock.Held());
}

TEST_F(LockFolder, DestructionAndMoveKeepOneOwner) {
  {
    UucpLock moved;
    {
      UucpLock lock;
      std::string reason;
      ASSERT_EQ(Acquire(lock, reason), Outcome::kTaken);
      // The source is destroyed at the end of this inner block. It must have given up ownership by
      // then, or its destructor would delete the file that the target now answers for.
      moved = std::move(lock);
    }
    EXPECT_TRUE(fs::exists(File())) << "the moved-from lock gave it up";
  }
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(LockFolder, LiveProcessLockIsHonouredAndUntouched) {
  // Process 1 is always alive.
  WriteFile(File(), LockFileText(1));
  // The content check alone would miss a file rewritten with the same id; the time shows that.
  const auto before = fs::last_write_time(File());
  UucpLock lock;
  std::string reason;
  EXPECT_EQ(Acquire(lock, reason), Outcome::kHeld);
  EXPECT_EQ(reason, "locked by process 1");
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(ReadFile(File()), LockFileText(1));
  EXPECT_EQ(fs::last_write_time(File()), before);
  lock.Release();
  EXPECT_TRUE(fs::exists(File())) << "released a lock that was not ours";
}

TEST_F(LockFolder, StaleLockIsRemovedAndOursTaken) {
  const pid_t dead = DeadPid();
  // Both the padded and the plain form must be recognised as stale. The lock dies at the end of
  // each round, so the next one starts from a newly written file.
  for (const std::string& text : {LockFileText(dead), std::to_string(dead) + "\n"}) {
    WriteFile(File(), text);
    UucpLock lock;
    std::string reason;
    EXPECT_EQ(Acquire(lock, reason), Outcome::kTaken) << text;
    EXPECT_EQ(reason, "stale lock of process " + std::to_string(dead) + " removed");
    EXPECT_EQ(ReadFile(File()), LockFileText(::getpid()));
  }
}

TEST_F(LockFolder, OurOwnIdIsHeldOnlyWhileThisProcessHoldsIt) {
  UucpLock first;
  std::string reason;
  ASSERT_EQ(Acquire(first, reason), Outcome::kTaken);
  UucpLock second;
  // The file holds our id both here and in the leftover case below, so the file alone cannot
  // decide. The difference is whether a lock object in this process holds it at the moment.
  EXPECT_EQ(Acquire(second, reason), Outcome::kHeld);
  EXPECT_EQ(reason, "in use by this program");
  EXPECT_TRUE(fs::exists(File()));
  first.Release();

  // Our number, but not our lock: left by an earlier process that had it.
  WriteFile(File(), LockFileText(::getpid()));
  EXPECT_EQ(Acquire(second, reason), Outcome::kTaken);
  EXPECT_TRUE(second.Held());
}

// Neither text yields an id, but that does not make the lock stale: an empty file may belong to a
// program that has created it and not yet written its number.
TEST_F(LockFolder, UnreadableLockFileIsHonoured) {
  const std::string texts[] = {"", "garbage\n"};
  for (const std::string& text : texts) {
    WriteFile(File(), text);
    UucpLock lock;
    std::string reason;
    EXPECT_EQ(Acquire(lock, reason), Outcome::kHeld) << "[" << text << "]";
    EXPECT_EQ(reason, "lock file unreadable");
    EXPECT_EQ(ReadFile(File()), text);
  }
}

TEST_F(LockFolder, LinkAtTheLockNameIsNeitherFollowedNorRemoved) {
  const fs::path target = dir_ / "target";
  WriteFile(target, "precious");
  fs::create_symlink(target, File());
  UucpLock lock;
  std::string reason;
  EXPECT_EQ(Acquire(lock, reason), Outcome::kHeld);
  // Only the start is compared, as more text may follow it.
  EXPECT_EQ(reason.rfind("lock file cannot be read", 0), 0u) << reason;
  EXPECT_EQ(ReadFile(target), "precious");
  EXPECT_TRUE(fs::is_symlink(File()));
}

TEST_F(LockFolder, FolderWeCannotWriteLeavesTheDeviceUsableWithoutALock) {
  // A missing folder and a file in place of one fail for root as well.
  WriteFile(dir_ / "file", "");
  const struct {
    // The bracketed parts are the system's messages for ENOENT and ENOTDIR.
    std::string folder;
    std::string reason;
  } cases[] = {
      {(dir_ / "missing").string(), "no lock file taken (No such file or directory)"},
      {(dir_ / "file").string(), "no lock file taken (Not a directory)"},
  };
  for (const auto& c : cases) {
    UucpLock lock;
    std::string reason;
    EXPECT_EQ(Acquire(lock, c.folder, "LCK..ttyT1", reason), Outcome::kUntaken) << c.folder;
    EXPECT_EQ(reason, c.reason);
    EXPECT_FALSE(lock.Held());
  }
}

TEST_F(LockFolder, RemovedAtOnceOnTheWayOutOfACrash) {
  UucpLock a, b, c;
  std::string reason;
  ASSERT_EQ(Acquire(a, dir_.string(), "LCK..ttyA", reason), Outcome::kTaken);
  ASSERT_EQ(Acquire(b, dir_.string(), "LCK..ttyB", reason), Outcome::kTaken);
  ASSERT_EQ(Acquire(c, dir_.string(), "LCK..ttyC", reason), Outcome::kTaken);
  b.Release();
  WriteFile(dir_ / "LCK..ttyB", LockFileText(1));  // another program's by now
  // Works on the locks held at this moment, while a and c are still live objects. Their
  // destructors run later and find their files already gone.
  RemoveHeldLocksNow();
  EXPECT_FALSE(fs::exists(dir_ / "LCK..ttyA"));
  EXPECT_FALSE(fs::exists(dir_ / "LCK..ttyC"));
  EXPECT_EQ(ReadFile(dir_ / "LCK..ttyB"), LockFileText(1)) << "released locks are forgotten";
}

TEST_F(LockFolder, ReleaseLeavesALockThatReplacedOurs) {
  UucpLock lock;
  std::string reason;
  ASSERT_EQ(Acquire(lock, reason), Outcome::kTaken);
  // Someone removed ours and another program locked the device.
  fs::remove(File());
  WriteFile(File(), LockFileText(1));
  // The name still matches but the content is now process 1's, so holding the lock object is not
  // enough reason to delete the file.
  lock.Release();
  EXPECT_EQ(ReadFile(File()), LockFileText(1));
}

}  // namespace
}  // namespace orderkit::serial
