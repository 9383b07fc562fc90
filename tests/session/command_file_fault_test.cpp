// comm.inp on files that fail: the call is not placed, the error is told
// with its number and text, and no command file is left.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/memory_files.h"
#include "session/call_fixture.h"
#include "support/temp_dir.h"

namespace orderkit::session {
namespace {

using testing::CallRig;

struct CommandFileCase {
  const char* name;
  int error;
  std::string message;
};

class CommandFileOnABadDisk : public ::testing::TestWithParam<CommandFileCase> {};

TEST_P(CommandFileOnABadDisk, CallIsNotPlacedAndTheErrorIsTold) {
  const CommandFileCase& c = GetParam();
  SCOPED_TRACE(std::strerror(c.error));
  CallRig rig;
  orderkit::testing::WorkDir dir;
  dir.Write("TELVANE.INI",
            "[ORDERKIT]\r\nPhone_number=8005551234\r\nLogin1=abc\r\n[Modem]\r\nDial Type=1\r\n");
  dir.Write("TELVDLG.DAT", "[ORDER]\r\nName=Ann Example\r\n");
  platform::MemoryFiles files;
  rig.Add(1, "user=abc");
  Session& s = rig.Open(1, SessionFiles{.system = &files});
  files.Fail(platform::MemoryFiles::kWrites, c.error);
  EXPECT_FALSE(s.PlaceOrderCall());
  EXPECT_EQ(rig.screen.messages, std::vector<std::string>{c.message});
  EXPECT_TRUE(rig.screen.asked.empty());
  EXPECT_EQ(files.Names(), std::vector<std::string>{});
  EXPECT_EQ(dir.Read("comm.inp"), "<missing>");
  EXPECT_TRUE(rig.pump.Sent().empty()) << "the modem was dialed without a command file";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CommandFileOnABadDisk,
    ::testing::Values(
        CommandFileCase{"Full", ENOSPC, "Error  28 creating comm.inp: No space left on device"},
        CommandFileCase{"ReadOnly", EROFS, "Error  30 creating comm.inp: Read-only file system"},
        CommandFileCase{"Broken", EIO, "Error  5 creating comm.inp: Input/output error"},
        CommandFileCase{"NoDescriptor", EMFILE,
                        "Error  24 creating comm.inp: Too many open files"}),
    [](const ::testing::TestParamInfo<CommandFileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orderkit::session
