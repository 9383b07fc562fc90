#include "platform/files.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/clock.h"
#include "platform/termination.h"
#include "support/disk_fault_dir.h"
#include "support/open_fds.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace orderkit::platform {
namespace {

class FilesTest : public orderkit::testing::TempDirTest {};

TEST_F(FilesTest, NamesResolveWithoutRegardToCase) {
  std::filesystem::create_directory("Data");
  Put("Data/comm.inp", "x");
  Put("exact.TXT", "1");
  EXPECT_EQ(ResolvePath("DATA/COMM.INP"), "Data/comm.inp");
  EXPECT_EQ(ResolvePath("exact.TXT"), "exact.TXT");
  EXPECT_EQ(ResolvePath("EXACT.txt"), "exact.TXT");
  EXPECT_EQ(ResolvePath("data/New.File"), "Data/New.File");
  EXPECT_EQ(ResolvePath("Missing/COMM.INP"), "Missing/COMM.INP");
  EXPECT_TRUE(FileExists("COMM.INP") == false);
  EXPECT_TRUE(FileExists("data/Comm.Inp"));
  EXPECT_TRUE(RemoveFile("DATA/COMM.INP"));
  EXPECT_FALSE(std::filesystem::exists("Data/comm.inp"));
  EXPECT_FALSE(RemoveFile("DATA/COMM.INP"));
}

// Each failure tells its errno in the outcome, not only in errno.
TEST_F(FilesTest, FailuresCarryTheirErrnoAndText) {
  std::filesystem::create_directory("folder");
  Put("keep.dat", "old");
  ASSERT_EQ(::symlink("keep.dat", "linked.log"), 0);
  FileStamp stamp;
  std::string bytes;
  const struct {
    const char* what;
    Outcome got;
    int error;
  } cases[] = {
      {"remove a missing file", RemoveFile("missing.dat"), ENOENT},
      {"read a missing file", ReadWholeFile("missing.dat", bytes), ENOENT},
      {"read a folder", ReadWholeFile("folder", bytes), ENOENT},
      {"stamp a missing file", StampFile("missing.dat", stamp), ENOENT},
      {"replace into a missing folder", ReplaceFile("keep.dat", "new", 0600, "no/such/dir.tmp"),
       ENOENT},
      {"append to a device", AppendToFile("/dev/null", "x"), EINVAL},
      {"append through a link", AppendToFile("linked.log", "x"), ELOOP},
      {"write to a closed descriptor", WriteAll(-1, "x"), EBADF},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.got) << c.what;
    EXPECT_EQ(c.got.error, c.error) << c.what;
    EXPECT_EQ(c.got.text, std::strerror(c.error)) << c.what;
  }
  EXPECT_EQ(Get("keep.dat"), "old");
  const Outcome read = ReadWholeFile("keep.dat", bytes);
  EXPECT_TRUE(read) << read.text;
  EXPECT_EQ(bytes, "old");
}

TEST_F(FilesTest, ExactMatchWinsOverCaseInsensitiveOne) {
  Put("a.txt", "lower");
  Put("A.TXT", "upper");
  EXPECT_EQ(ResolvePath("A.TXT"), "A.TXT");
  EXPECT_EQ(ResolvePath("A.txt"), "A.TXT");  // first in name order
}

TEST_F(FilesTest, ReplaceFileIsAtomicAndKeepsMode) {
  ASSERT_TRUE(ReplaceFile("new.dat", "one", 0600));
  struct stat st;
  ASSERT_EQ(stat("new.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  chmod("new.dat", 0644);
  ASSERT_TRUE(ReplaceFile("NEW.DAT", "two", 0600));
  ASSERT_EQ(stat("new.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(Get("new.dat"), "two");
  EXPECT_FALSE(std::filesystem::exists("new.dat.tmp"));
}

TEST_F(FilesTest, ReplaceFailureLeavesTarget) {
  Put("keep.dat", "old");
  EXPECT_FALSE(ReplaceFile("keep.dat", "new", 0600, "no/such/dir.tmp"));
  EXPECT_EQ(Get("keep.dat"), "old");
}

TEST(Wildcard, MatchesDosPatternsWithoutCase) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"*.*", "TELVDLG.DAT", true},
      {"*.dat", "TELVDLG.DAT", true},
      {"T?LV*", "telvdlg.dat", true},
      {"*.ini", "TELVDLG.DAT", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"", "", true},
      {"*", "", true},
      {"?", "", false},
  };
  for (auto [pattern, name, want] : cases)
    EXPECT_EQ(WildcardMatch(pattern, name), want) << pattern << " vs " << name;
}

TEST_F(FilesTest, ListFilesGivesRegularFilesSorted) {
  Put("b.DAT", "12");
  Put("a.dat", "1");
  Put("c.txt", "");
  std::filesystem::create_directory("d.dat");
  auto list = ListFiles(".", "*.DAT");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a.dat");
  EXPECT_EQ(list[1].name, "b.DAT");
  EXPECT_EQ(list[1].size, 2);
}

// The program was asked to end (SIGTERM, SIGHUP, SIGINT) while it reads a
// data file: the read stops instead of going on to the end.
TEST_F(FilesTest, ReadStopsWhenTheProgramIsAskedToEnd) {
  Put("big.dat", std::string(1 << 20, 'x'));
  EXPECT_EQ(orderkit::testing::RunBounded([] {
              std::string bytes;
              if (ReadRegularFile("big.dat", bytes) != FileRead::kRead) return 1;
              ManualClock clock;
              StopRequestsToLoop to_loop(nullptr, clock);
              ::raise(SIGTERM);
              if (PendingTermination() != SIGTERM) return 2;
              const FileRead r = ReadRegularFile("big.dat", bytes);
              return r == FileRead::kFailed && errno == EINTR && bytes.empty() ? 0 : 3;
            }),
            0)
      << "1: not read at first, 2: no request pending, 3: read on to the end";
}

TEST_F(FilesTest, OnlyARegularFileIsRead) {
  Put("plain.dat", "plain");
  std::string bytes;
  EXPECT_EQ(ReadRegularFile("PLAIN.DAT", bytes), FileRead::kRead);
  EXPECT_EQ(bytes, "plain");
  EXPECT_EQ(ReadRegularFile("none.dat", bytes), FileRead::kMissing);
  for (const auto& special : orderkit::testing::SpecialFiles()) {
    SCOPED_TRACE(special.what);
    ASSERT_TRUE(special.make("odd.dat"));
    EXPECT_EQ(orderkit::testing::RunBounded([] {
                std::string b;
                return ReadRegularFile("odd.dat", b) == FileRead::kMissing && b.empty() ? 0 : 1;
              }),
              0);
    orderkit::testing::RemoveSpecial("odd.dat");
  }
}

unsigned ModeOf(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

TEST_F(FilesTest, AppendToFileAddsToARegularFileAndTakesAwayWiderAccess) {
  const auto before = orderkit::testing::OpenFds();
  ASSERT_TRUE(AppendToFile("trace.log", "one\r\n", 0600));
  EXPECT_EQ(ModeOf("trace.log"), 0600u);
  ::chmod("trace.log", 0664);
  ASSERT_TRUE(AppendToFile("TRACE.LOG", "two\r\n", 0600));
  EXPECT_EQ(Get("trace.log"), "one\r\ntwo\r\n");
  EXPECT_EQ(ModeOf("trace.log"), 0600u);
  EXPECT_EQ(orderkit::testing::OpenFds(), before) << "an append left its file open";
}

TEST_F(FilesTest, AppendToFileWritesNothingButARegularFileAndLeavesNothingOpen) {
  const auto before = orderkit::testing::OpenFds();
  // A device is opened before it is seen not to be a file: it must go again.
  errno = 0;
  EXPECT_FALSE(AppendToFile("/dev/null", "x"));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(orderkit::testing::OpenFds(), before) << "the refused device is still open";
  Put("elsewhere.log", "theirs");
  ASSERT_EQ(::symlink("elsewhere.log", "linked.log"), 0);
  EXPECT_FALSE(AppendToFile("linked.log", "ours"));
  EXPECT_EQ(Get("elsewhere.log"), "theirs") << "written through a link";
  for (const auto& special : orderkit::testing::SpecialFiles()) {
    SCOPED_TRACE(special.what);
    ASSERT_TRUE(special.make("odd.log"));
    EXPECT_FALSE(AppendToFile("odd.log", "x"));
    EXPECT_EQ(orderkit::testing::OpenFds(), before);
    orderkit::testing::RemoveSpecial("odd.log");
  }
}

// Also: a record that fits in part only (the last page of the file has a
// little room left) is refused whole, and added whole once there is room;
// on a read-only disk nothing is made.
TEST_F(FilesTest, AppendToFileOnAFullDiskAddsNothingAndLeavesNothingOpen) {
  orderkit::testing::FaultDir disk;
  OK_NEED_FAULT_DIR(disk);
  disk.Put("old.log", "kept\r\n");
  const std::string rec = "R> OK 36000.5 \r\n";
  std::string trace;
  while (trace.size() + rec.size() < 4096 - 8) trace += rec;
  disk.Put("MODEM.DMP", trace);
  disk.Fill();
  const std::string record = "S> ATDT,18005551234 0 \r\n";
  EXPECT_FALSE(AppendToFile("MODEM.DMP", record));
  const std::string got = disk.Get("MODEM.DMP");
  EXPECT_TRUE(got == trace) << "a torn record was left: "
                            << got.substr(std::min(got.size(), trace.size()));
  EXPECT_FALSE(AppendToFile("new.rec", record));
  EXPECT_EQ(disk.Get("new.rec"), "<missing>") << "an empty file was left";
  const auto before = orderkit::testing::OpenFds();
  const std::string big(64 * 1024, 'b');
  EXPECT_FALSE(AppendToFile("old.log", big));
  EXPECT_EQ(disk.Get("old.log"), "kept\r\n") << "a part of the bytes stayed";
  EXPECT_FALSE(AppendToFile("new.log", big));
  EXPECT_FALSE(disk.Exists("new.log")) << "the file this call made stayed";
  EXPECT_EQ(orderkit::testing::OpenFds(), before);
  disk.Free();
  EXPECT_TRUE(AppendToFile("MODEM.DMP", record));
  EXPECT_TRUE(disk.Get("MODEM.DMP") == trace + record);
  ASSERT_TRUE(disk.SetReadOnly(true));
  EXPECT_FALSE(AppendToFile("other.log", record));
  EXPECT_FALSE(disk.Exists("other.log"));
  EXPECT_TRUE(disk.SetReadOnly(false));
}

TEST_F(FilesTest, CreateFreshFileReplacesALinkAndItsDescriptorGoesWithIt) {
  Put("target.txt", "keep");
  ASSERT_EQ(::symlink("target.txt", "out.txt"), 0);
  const auto before = orderkit::testing::OpenFds();
  {
    const UniqueFd fd = CreateFreshFile(ResolvePath("out.txt"), 0600);
    ASSERT_TRUE(fd.Valid());
    ASSERT_TRUE(WriteAll(fd.Get(), "fresh"));
  }
  EXPECT_EQ(orderkit::testing::OpenFds(), before);
  EXPECT_EQ(Get("target.txt"), "keep") << "written through the link";
  EXPECT_FALSE(std::filesystem::is_symlink("out.txt"));
  EXPECT_EQ(Get("out.txt"), "fresh");
  EXPECT_EQ(ModeOf("out.txt"), 0600u);
  errno = 0;
  EXPECT_FALSE(CreateFreshFile("no/such/dir/out.txt").Valid());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(orderkit::testing::OpenFds(), before);
}

}  // namespace
}  // namespace orderkit::platform
