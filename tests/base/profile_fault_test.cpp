// WriteProfile on a disk that is full, broken or read-only, with no
// descriptor left, and killed in the middle of a rewrite: the data file is
// the old one or the new one, never a torn copy, and the failure is told.
// The faults are made in memory; a real tmpfs, full and read-only, shows
// that the disk fails as the memory files do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/profile.h"
#include "platform/memory_files.h"
#include "support/disk_fault_dir.h"
#include "support/outcome_lines.h"

namespace orderkit {
namespace {

using testing::DiskFault;
using testing::FaultDir;

constexpr char kOld[] = "[ORDER]\r\nName=Ann Example\r\nCity=Springfield\r\n";

struct WriteCase {
  DiskFault fault;
  bool file_exists;
  std::string message;
};

class WriteProfileOnABadDisk : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteProfileOnABadDisk, FailsWithTheMessageAndKeepsTheOldFile) {
  const WriteCase& c = GetParam();
  SCOPED_TRACE(std::string(testing::DiskFaultName(c.fault)) +
               (c.file_exists ? ", rewrite" : ", new file"));
  FaultDir dir;
  OK_NEED_FAULT_DIR(dir);
  if (c.file_exists) dir.Put("TELVDLG.DAT", kOld);
  ASSERT_TRUE(testing::Inject(dir, c.fault));
  const platform::Outcome w = WriteProfile("ORDER", "City", "Shelbyville", "TELVDLG.DAT");
  EXPECT_FALSE(w);
  EXPECT_EQ(testing::Headline(w), c.message);
  EXPECT_EQ(dir.Get("TELVDLG.DAT"), c.file_exists ? kOld : "<missing>");
  EXPECT_FALSE(dir.Exists("temp.tmp")) << "a half-written temp.tmp was left behind";
  // Nor is anything else of the failed write: no second copy of the old file.
  std::vector<std::string> after_failure;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name != ".filler") after_failure.push_back(name);
  }
  EXPECT_EQ(after_failure,
            c.file_exists ? std::vector<std::string>{"TELVDLG.DAT"} : std::vector<std::string>{});

  // Once the disk is fine again the same write works.
  testing::Lift(dir, c.fault);
  const platform::Outcome again = WriteProfile("ORDER", "City", "Shelbyville", "TELVDLG.DAT");
  EXPECT_TRUE(again);
  EXPECT_TRUE(again.text.empty());
  std::string value;
  EXPECT_TRUE(ReadProfile("ORDER", "City", "", value, "TELVDLG.DAT"));
  EXPECT_EQ(value, "Shelbyville");
  // Nothing of the write is left beside the file.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"TELVDLG.DAT"});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteProfileOnABadDisk,
    ::testing::Values(
        WriteCase{DiskFault::kFull, true, "Bad error...couldn't open/create TEMP.TMP"},
        WriteCase{DiskFault::kReadOnly, true, "Bad error...couldn't open/create TEMP.TMP"},
        WriteCase{DiskFault::kFull, false, "Bad error..couldn't open TELVDLG.DAT"},
        WriteCase{DiskFault::kReadOnly, false, "Bad error..couldn't open TELVDLG.DAT"}));

using platform::MemoryFiles;

struct MemoryFaultCase {
  int error;
  unsigned ops;  // MemoryFiles::Ops the fault hits
  bool file_exists;
  std::string message;
  std::string reason;  // "" when the message stands alone
};

class WriteProfileOnFailingFiles : public ::testing::TestWithParam<MemoryFaultCase> {};

TEST_P(WriteProfileOnFailingFiles, FailsWithTheMessageAndKeepsTheOldFile) {
  const MemoryFaultCase& c = GetParam();
  SCOPED_TRACE(std::string(std::strerror(c.error)) +
               (c.ops & MemoryFiles::kReads ? " reading" : "") +
               (c.ops & MemoryFiles::kWrites ? " writing" : "") +
               (c.file_exists ? ", rewrite" : ", new file"));
  MemoryFiles files;
  if (c.file_exists) files.Put("TELVDLG.DAT", kOld);
  files.Fail(c.ops, c.error);
  const platform::Outcome w = WriteProfile("ORDER", "City", "Shelbyville", "TELVDLG.DAT", files);
  EXPECT_FALSE(w);
  EXPECT_EQ(testing::Headline(w), c.message);
  EXPECT_EQ(testing::Detail(w), c.reason);
  EXPECT_EQ(w.error, c.error);
  EXPECT_EQ(files.Names(),
            c.file_exists ? std::vector<std::string>{"TELVDLG.DAT"} : std::vector<std::string>{});
  if (c.file_exists) {
    EXPECT_EQ(files.Find("TELVDLG.DAT")->bytes, kOld);
  }

  // Once the files are fine again the same write works.
  files.Heal();
  EXPECT_TRUE(WriteProfile("ORDER", "City", "Shelbyville", "TELVDLG.DAT", files));
  std::string value;
  EXPECT_TRUE(ReadProfile("ORDER", "City", "", value, "TELVDLG.DAT", files));
  EXPECT_EQ(value, "Shelbyville");
}

constexpr char kTempMessage[] = "Bad error...couldn't open/create TEMP.TMP";
constexpr char kOpenMessage[] = "Bad error..couldn't open TELVDLG.DAT";
constexpr unsigned kW = MemoryFiles::kWrites, kR = MemoryFiles::kReads;

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteProfileOnFailingFiles,
    ::testing::Values(
        // The rewrite cannot be made: the old file stays, the reason is told
        // where the user can mend it (a read-only disk, too many files open).
        MemoryFaultCase{ENOSPC, kW, true, kTempMessage, ""},
        MemoryFaultCase{EIO, kW, true, kTempMessage, ""},
        MemoryFaultCase{EROFS, kW, true, kTempMessage, "Read-only file system"},
        MemoryFaultCase{EMFILE, kW, true, kTempMessage, "Too many open files"},
        // A new file cannot be made.
        MemoryFaultCase{ENOSPC, kW, false, kOpenMessage, ""},
        MemoryFaultCase{EIO, kW, false, kOpenMessage, ""},
        MemoryFaultCase{EROFS, kW, false, kOpenMessage, "Read-only file system"},
        MemoryFaultCase{EMFILE, kW, false, kOpenMessage, "Too many open files"},
        // A file that is there but cannot be read is not replaced.
        MemoryFaultCase{EIO, kR | kW, true, kOpenMessage, "Input/output error"},
        MemoryFaultCase{EMFILE, kR | kW, true, kOpenMessage, "Too many open files"},
        MemoryFaultCase{EIO, kR, true, kOpenMessage, "Input/output error"}));

// A file over the size limit (RLIMIT_FSIZE, SIGXFSZ ignored: writes fail
// with EFBIG) works without root: the rewrite fails part-way and the old
// file stays.
TEST(WriteProfileOnABadDisk, FileSizeLimitKeepsTheOldFile) {
  const orderkit::testing::TempDir temp("ok_fsize");
  const std::string dir = temp.path();
  const std::string file = dir + "/TELVDLG.DAT";
  std::string big = "[ORDER]\r\n";
  while (big.size() < 200000) big += "Note" + std::to_string(big.size()) + "=xxxxxxxxxxxxxxxx\r\n";
  { std::ofstream(file, std::ios::binary) << big; }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const platform::Outcome w = WriteProfile("ORDER", "City", "Shelbyville", file);
    const bool told = testing::Headline(w) == "Bad error...couldn't open/create TEMP.TMP";
    ::_exit(!w && told ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "WriteProfile did not fail with the message over the size limit";
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), big);
  EXPECT_FALSE(std::filesystem::exists(dir + "/temp.tmp"));
}

// A data file that exists but cannot be read (here: no read permission,
// for a user other than root) is not taken for a missing one: replacing it
// with a fresh file would throw the order away.
TEST(WriteProfileOnABadDisk, UnreadableFileIsNotReplaced) {
  const orderkit::testing::TempDir temp("ok_unread");
  const std::string dir = temp.path();
  const std::string file = dir + "/TELVDLG.DAT";
  { std::ofstream(file, std::ios::binary) << kOld; }
  // Root reads anything: the write then runs as nobody, who owns the file.
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
    const platform::Outcome w = WriteProfile("ORDER", "City", "Shelbyville", file);
    const bool told = testing::Headline(w) == "Bad error..couldn't open " + file;
    ::_exit(w ? 1 : told ? 0 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded, 2: wrong message, 3: no setuid";
  ::chmod(file.c_str(), 0600);
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), kOld);
}

// A child rewrites a large data file over and over; it is killed at random
// moments. Every time the file is one whole version: the header, every
// note, and one Counter entry, in its mode 0600.
TEST(WriteProfileKilled, FileIsAlwaysTheOldOrTheNewVersion) {
  const orderkit::testing::TempDir temp("ok_kill");
  const std::string dir = temp.path();
  const std::string file = dir + "/TELVDLG.DAT";
  std::string head = "[ORDER]\r\n";
  for (int i = 0; head.size() < 600000; ++i)
    head += "Note" + std::to_string(i) + "=" + std::string(60, 'n') + "\r\n";
  const std::string tail = "[System]\r\nVersion=1.0\r\n";
  { std::ofstream(file, std::ios::binary) << head << "Counter=0\r\n" << tail; }
  ::chmod(file.c_str(), 0600);
  // Kill moments spread over a few rewrites, however long one takes here.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(WriteProfile("ORDER", "Counter", "0", file));
  const int write_us = static_cast<int>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
          .count());
  std::mt19937 rng(12345);
  int torn = 0, checked = 0, last_counter = 0;
  for (int round = 0; round < 40; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = last_counter + 1;; ++i)
        (void)WriteProfile("ORDER", "Counter", std::to_string(i), file);
    }
    ::usleep(std::uniform_int_distribution<int>(0, 3 * write_us + 1000)(rng));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string got = ss.str();
    ++checked;
    const bool framed = got.size() > head.size() + tail.size() &&
                        got.compare(0, head.size(), head) == 0 &&
                        got.compare(got.size() - tail.size(), tail.size(), tail) == 0;
    std::string middle =
        framed ? got.substr(head.size(), got.size() - head.size() - tail.size()) : "";
    const bool whole = framed && middle.rfind("Counter=", 0) == 0 && middle.size() > 10 &&
                       middle.substr(middle.size() - 2) == "\r\n" &&
                       middle.find_first_not_of("0123456789", 8) == middle.size() - 2;
    if (!whole) {
      ++torn;
      ADD_FAILURE() << "round " << round << ": torn file of " << got.size() << " bytes";
      break;
    }
    last_counter = std::stoi(middle.substr(8));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(checked, 40);
  EXPECT_GT(last_counter, 0) << "the child never finished a write: the test saw nothing";
}

}  // namespace
}  // namespace orderkit
