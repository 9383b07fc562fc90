// A disk that fails right after the order form stored the order: the run
// writes nothing more into the record (the order's date went in with it),
// so nothing is lost or told, and the run goes on to the modem search and
// the call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/state.h"
#include "shell/recording_run.h"
#include "shell/startup.h"
#include "support/disk_fault_dir.h"
#include "support/settings_file.h"

namespace orderkit {
namespace {

using testing::DiskFault;
using testing::FaultDir;

TEST(RecordOnABadDiskAfterTheSave, IsNotWrittenAgainAndTheRunGoesOn) {
  for (DiskFault fault : {DiskFault::kFull, DiskFault::kReadOnly}) {
    SCOPED_TRACE(testing::DiskFaultName(fault));
    ProgramState state;
    FaultDir dir;
    OK_NEED_FAULT_DIR(dir);
    const std::string order = "[ORDER]\r\n201=Ann\r\n[SYSTEM]\r\nOrderDate=12/23/26\r\n";
    dir.Put("TELVANE.INI", "[ORDERKIT]\r\nDEBUG=0\r\n");
    dir.Put("TELVDLG.DAT", order);
    testing::RecordingPhases phases;
    phases.on_order_form = [&](int) {
      // The disk fails right after the save.
      EXPECT_TRUE(testing::Inject(dir, fault));
      return order::OrderFormEnd::kSaved;
    };
    phases.call_result = false;  // printed instead
    EXPECT_TRUE(RunProgram("", phases, state, testing::SettingsOfFile()).exit_program);
    EXPECT_EQ(phases.boxes, std::vector<std::string>{});
    EXPECT_EQ(phases.plain, std::vector<std::string>{});
    // Neither the trace window nor a port of the settings in a normal run.
    EXPECT_EQ(phases.log, (std::vector<std::string>{"clear", "order form", "unload", "diagnostics",
                                                    "mouse", "call"}));
    EXPECT_EQ(dir.Get("TELVDLG.DAT"), order);
    EXPECT_FALSE(dir.Exists("temp.tmp"));
  }
}

}  // namespace
}  // namespace orderkit
