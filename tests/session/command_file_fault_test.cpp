// comm.inp on a disk that fails: the call is not placed, the error is told
// with its number and text, and no command file is left.
#include <gtest/gtest.h>

#include "session/call_fixture.h"
#include "support/disk_fault_dir.h"

namespace orderkit::session {
namespace {

using orderkit::testing::DiskFault;
using orderkit::testing::FaultDir;
using testing::CallRig;

struct CommandFileCase {
  DiskFault fault;
  std::string message;
};

class CommandFileOnABadDisk : public ::testing::TestWithParam<CommandFileCase> {};

TEST_P(CommandFileOnABadDisk, CallIsNotPlacedAndTheErrorIsTold) {
  const CommandFileCase& c = GetParam();
  SCOPED_TRACE(orderkit::testing::DiskFaultName(c.fault));
  CallRig rig;
  FaultDir dir;
  OK_NEED_FAULT_DIR(dir);
  dir.Put("TELVANE.INI",
          "[ORDERKIT]\r\nPhone_number=8005551234\r\nLogin1=abc\r\n[Modem]\r\nDial Type=1\r\n");
  dir.Put("TELVDLG.DAT", "[ORDER]\r\nName=Ann Example\r\n");
  rig.Add(1, "user=abc");
  Session& s = rig.Open(1);
  ASSERT_TRUE(orderkit::testing::Inject(dir, c.fault));
  EXPECT_FALSE(s.PlaceOrderCall());
  EXPECT_EQ(rig.screen.messages, std::vector<std::string>{c.message});
  EXPECT_TRUE(rig.screen.asked.empty());
  EXPECT_FALSE(dir.Exists("comm.inp"));
  EXPECT_TRUE(rig.pump.Sent().empty()) << "the modem was dialed without a command file";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CommandFileOnABadDisk,
    ::testing::Values(CommandFileCase{DiskFault::kFull,
                                      "Error  28 creating comm.inp: No space left on device"},
                      CommandFileCase{DiskFault::kReadOnly,
                                      "Error  30 creating comm.inp: Read-only file system"}),
    [](const ::testing::TestParamInfo<CommandFileCase>& info) {
      return info.param.fault == DiskFault::kFull ? "Full" : "ReadOnly";
    });

}  // namespace
}  // namespace orderkit::session
