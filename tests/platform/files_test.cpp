#include "platform/files.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/termination.h"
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
              InstallTerminationRequest(nullptr);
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

}  // namespace
}  // namespace orderkit::platform
