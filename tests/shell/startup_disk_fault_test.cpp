// A disk that fails right after the order form stored the order: the run
// writes nothing more into the record (the order's date went in with it),
// so nothing is lost or told, and the run goes on to the modem search and
// the call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/state.h"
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
    std::vector<std::string> log;
    Phases phases;
    phases.clear_screen = [] {};
    phases.show_order_form = [&] {
      state.OrderSaved = 1;
      ASSERT_TRUE(testing::Inject(dir, fault));  // the disk fails right after the save
    };
    phases.unload_order_form = [] {};
    phases.modem_diagnostics = [&] {
      log.push_back("diagnostics");
      return modem::SearchResult{true, {}};
    };
    phases.place_order_call = [&] {
      log.push_back("call");
      return OrderOutcome::Printed();
    };
    phases.mouse_reset_and_show = [] {};
    phases.show_trace_window = [] { ADD_FAILURE() << "a normal run showed the trace window"; };
    phases.open_modem_port = [](int) {
      ADD_FAILURE() << "a normal run opened the port from the settings";
      return false;
    };
    phases.plain_message = [&](const std::string& t) { log.push_back("plain " + t); };
    std::vector<std::string> boxes;
    phases.message_box = [&](const std::string& t) { boxes.push_back(t); };
    EXPECT_TRUE(RunProgram("", phases, state, testing::SettingsOfFile()).exit_program);
    EXPECT_EQ(boxes, std::vector<std::string>{});
    EXPECT_EQ(log, (std::vector<std::string>{"diagnostics", "call"}));
    EXPECT_EQ(dir.Get("TELVDLG.DAT"), order);
    EXPECT_FALSE(dir.Exists("temp.tmp"));
  }
}

}  // namespace
}  // namespace orderkit
