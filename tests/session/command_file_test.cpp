#include "session/command_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "modem/sim_rig.h"
#include "support/open_fds.h"
#include "support/settings_file.h"

namespace orderkit::session {
namespace {

using orderkit::testing::ScopedWorkDir;

TEST(OrderCommandLine, IsBuiltPieceByPiece) {
  OrderCallSettings s;
  s.host_name = "Order Desk";
  s.dial_string = "ATDT9,18005551234";
  s.init_string = "AT&FX4L3";
  s.login1 = "abc";
  s.login2 = "def";
  s.data_file = "/home/u/TELVDLG.DAT";
  EXPECT_EQ(BuildOrderCommandLine(s),
            "4|Calling Order Desk||ATDT9,18005551234|AT&FX4L3|abc|def|35|3|3||"
            "/home/u/TELVDLG.DAT|0|O|");
}

TEST(OrderCommandLine, FieldsLandWhereTheInterpreterReadsThem) {
  OrderCallSettings s{"Host", "ATDP,5551234", "", "l1", "l2", "/d/TELVDLG.DAT"};
  const CommandFields f = SplitCommandLine(BuildOrderCommandLine(s));
  EXPECT_EQ(f[kFieldCode], "4");
  EXPECT_EQ(f[kFieldProgress], "Calling Host");
  EXPECT_EQ(f[2], "");
  EXPECT_EQ(f[kFieldDialString], "ATDP,5551234");
  EXPECT_EQ(f[kFieldInitString], "");
  EXPECT_EQ(f[kFieldLogin1], "l1");
  EXPECT_EQ(f[kFieldLogin2], "l2");
  EXPECT_EQ(f[kFieldDialWait], "35");
  EXPECT_EQ(f[kFieldDialAttempts], "3");
  EXPECT_EQ(f[kFieldSessionAttempts], "3");
  EXPECT_EQ(f[10], "");
  EXPECT_EQ(f[kFieldUploadFile], "/d/TELVDLG.DAT");
  EXPECT_EQ(f[12], "0");
  EXPECT_EQ(f[kFieldUploadKind], "O");
  EXPECT_EQ(f[14], "");
}

// A value holding the separator or a line break must not move the other
// fields or add a command to the file.
TEST(OrderCommandLine, SeparatorsInValuesDoNotShiftFields) {
  OrderCallSettings s{"A|B", "ATDT9|,1555", "AT\r\nATH", "x|y", "p\nq", "/d/TELVDLG.DAT"};
  const std::string line = BuildOrderCommandLine(s);
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  const CommandFields f = SplitCommandLine(line);
  EXPECT_EQ(f[kFieldProgress], "Calling AB");
  EXPECT_EQ(f[kFieldDialString], "ATDT9,1555");
  EXPECT_EQ(f[kFieldInitString], "ATATH");
  EXPECT_EQ(f[kFieldLogin1], "xy");
  EXPECT_EQ(f[kFieldDialWait], "35");
  EXPECT_EQ(f[kFieldUploadKind], "O");
}

TEST(SplitCommandLine, TakesAtMostNineteenFields) {
  struct Case {
    std::string line;
    int index;
    std::string want;
  } cases[] = {
      {"4", 0, "4"},
      {"4", 1, ""},
      {"4|a", 1, "a"},
      {"|", 0, ""},
      {"0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20", 18, "18"},
      {"0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18", 18, "18"},
      {"0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|", 18, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.line)[c.index], c.want) << c.line << " field " << c.index;
  }
}

TEST(DataFilePath, JoinsWithOneSeparator) {
  EXPECT_EQ(DataFilePath("/home/u"), "/home/u/TELVDLG.DAT");
  EXPECT_EQ(DataFilePath("/"), "/TELVDLG.DAT");
  EXPECT_EQ(DataFilePath("/home/u/"), "/home/u/TELVDLG.DAT");
}

TEST(SessionAttemptCount, FollowsTheAttemptsSetting) {
  struct Case {
    std::string field9;
    int tries;
  } cases[] = {{"0", 4}, {"1", 4},  {"3", 4}, {"2", 3}, {"", 4},
               {"x", 4}, {"-5", 4}, {"5", 6}, {" 2", 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(SessionAttemptCount(c.field9), c.tries) << "field 9 '" << c.field9 << "'";
  }
}

TEST(OrderCallSettings, FallBackToDefaultsThenToBuiltInValues) {
  struct Case {
    std::string ini;
    OrderCallSettings want;  // host, -, init, login1, login2
  } cases[] = {
      {"", {"Telvane Host", "", "AT&FX4L3", "", "", ""}},
      {"[ORDERKIT]\r\nHOST NAME=Order Desk\r\n[Defaults]\r\nLogin2=pw\r\n",
       {"Order Desk", "", "AT&FX4L3", "", "pw", ""}},
      {"[Defaults]\r\nHOST NAME=Def Host\r\nInitialization String=ATZ\r\nLogin1=d1\r\n"
       "[Modem]\r\nInitialization String=AT&F1\r\n[ORDERKIT]\r\nLogin1=o1\r\n",
       {"Def Host", "", "AT&F1", "o1", "", ""}},
      {"[Defaults]\r\nInitialization String=ATZ\r\n", {"Telvane Host", "", "ATZ", "", "", ""}},
  };
  for (const auto& c : cases) {
    ScopedWorkDir dir;
    dir.Write("TELVANE.INI", c.ini);
    const OrderCallSettings got = OrderCallValues(orderkit::testing::SettingsOfFile().call);
    EXPECT_EQ(got.host_name, c.want.host_name) << c.ini;
    EXPECT_EQ(got.init_string, c.want.init_string) << c.ini;
    EXPECT_EQ(got.login1, c.want.login1) << c.ini;
    EXPECT_EQ(got.login2, c.want.login2) << c.ini;
  }
}

TEST(CommandFile, IsWrittenWithCrLfAndPrivate) {
  ScopedWorkDir dir;
  dir.Write("COMM.INP", "old line\r\n");
  const platform::Outcome written = WriteCommandFile("comm.inp", "4|x|");
  ASSERT_TRUE(written) << written.text;
  EXPECT_EQ(dir.Read("comm.inp"), "4|x|\r\n");
  EXPECT_EQ(dir.Read("COMM.INP"), "<missing>");
  struct stat st {};
  ASSERT_EQ(::stat("comm.inp", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CommandFile, ALinkInItsPlaceIsReplacedNotFollowed) {
  ScopedWorkDir dir;
  dir.Write("target", "keep");
  std::filesystem::create_symlink("target", "comm.inp");
  const platform::Outcome written = WriteCommandFile("comm.inp", "4|");
  ASSERT_TRUE(written) << written.text;
  EXPECT_EQ(dir.Read("target"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink("comm.inp"));
}

TEST(CommandFile, FailureToCreateNamesTheErrorNumberAndText) {
  ScopedWorkDir dir;
  const platform::Outcome written = WriteCommandFile("no-such-dir/comm.inp", "4|");
  EXPECT_FALSE(written);
  EXPECT_EQ(written.error, ENOENT);
  EXPECT_EQ(written.text, "Error  2 creating no-such-dir/comm.inp: No such file or directory");
}

TEST(CommandFile, WritingItLeavesNoDescriptorOpen) {
  const auto before = orderkit::testing::OpenFds();
  {
    ScopedWorkDir dir;
    const platform::Outcome written = WriteCommandFile("comm.inp", "4|x|");
    ASSERT_TRUE(written) << written.text;
    EXPECT_FALSE(WriteCommandFile("no-such-dir/comm.inp", "4|"));
  }
  EXPECT_EQ(orderkit::testing::OpenFds(), before);
  // A disk that takes the file but not its bytes: over the file size limit
  // (SIGXFSZ ignored) the write fails with EFBIG after the create, for any
  // user. Bit 1: no failure told, 2: the file stayed, 4: a descriptor stayed.
  ScopedWorkDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{2, 2};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const auto on_disk = orderkit::testing::OpenFds();
    const platform::Outcome written = WriteCommandFile("comm.inp", "4|x|");
    int bits = 0;
    if (written || written.error != EFBIG) bits |= 1;
    if (::access("comm.inp", F_OK) == 0) bits |= 2;
    if (orderkit::testing::OpenFds() != on_disk) bits |= 4;
    ::_exit(bits);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "the failed write was not told";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the half-written comm.inp stayed";
  EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "the failed file is still open";
}

TEST(CommandFile, DeleteTakesEverySpellingAndIgnoresAMissingFile) {
  ScopedWorkDir dir;
  DeleteCommandFile("comm.inp");
  dir.Write("Comm.Inp", "x");
  DeleteCommandFile("comm.inp");
  EXPECT_EQ(dir.Read("Comm.Inp"), "<missing>");
}

TEST(CommandFile, LinesAreReadWithoutTheirEnds) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"4|a|\r\n", {"4|a|"}},
      {"\r\n4|a|\r\n", {"", "4|a|"}},
      {"1|x\r\n4|y", {"1|x", "4|y"}},
      {"a\nb\rc\r\n\r\n", {"a", "b", "c", ""}},
  };
  for (const auto& c : cases) {
    ScopedWorkDir dir;
    dir.Write("comm.inp", c.bytes);
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadCommandLines("comm.inp", lines));
    EXPECT_EQ(lines, c.lines) << "'" << c.bytes << "'";
  }
  ScopedWorkDir dir;
  std::vector<std::string> lines;
  const platform::Outcome read = ReadCommandLines("comm.inp", lines);
  EXPECT_FALSE(read);
  EXPECT_EQ(read.error, ENOENT);
  EXPECT_EQ(read.text, "HandleComm failed to open comm.inp");
}

}  // namespace
}  // namespace orderkit::session
