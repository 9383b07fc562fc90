// Files that fail right after the order form stored the order: the run
// writes nothing more into the record (the order's date went in with it),
// so nothing is lost or told, and the run goes on to the modem search and
// the call.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/state.h"
#include "platform/memory_files.h"
#include "shell/recording_run.h"
#include "shell/startup.h"
#include "support/settings_file.h"
#include "support/temp_dir.h"

namespace orderkit {
namespace {

using platform::MemoryFiles;

TEST(RecordOnABadDiskAfterTheSave, IsNotWrittenAgainAndTheRunGoesOn) {
  for (const int error : {ENOSPC, EROFS, EIO, EMFILE}) {
    SCOPED_TRACE(std::strerror(error));
    ProgramState state;
    // The settings on the disk; the record only in the files the run is
    // given, so a write that went past them would show on the disk.
    testing::WorkDir dir;
    dir.Write("TELVANE.INI", "[ORDERKIT]\r\nDEBUG=0\r\n");
    const std::string order = "[ORDER]\r\n201=Ann\r\n[SYSTEM]\r\nOrderDate=12/23/26\r\n";
    MemoryFiles files;
    files.Put("TELVDLG.DAT", order);
    testing::RecordingPhases phases;
    phases.on_order_form = [&](int) {
      // The files fail right after the save.
      files.Fail(MemoryFiles::kReads | MemoryFiles::kWrites, error);
      return order::OrderFormEnd::kSaved;
    };
    phases.call_result = false;  // printed instead
    EXPECT_TRUE(
        RunProgram("", phases, state, testing::SettingsOfFile(), kOrderFile, files).exit_program);
    EXPECT_EQ(phases.boxes, std::vector<std::string>{});
    EXPECT_EQ(phases.plain, std::vector<std::string>{});
    // Neither the trace window nor a port of the settings in a normal run.
    EXPECT_EQ(phases.log, (std::vector<std::string>{"clear", "order form", "unload", "diagnostics",
                                                    "mouse", "call"}));
    EXPECT_EQ(files.Names(), std::vector<std::string>{"TELVDLG.DAT"});
    EXPECT_EQ(files.Find("TELVDLG.DAT")->bytes, order);
    EXPECT_EQ(dir.Read("TELVDLG.DAT"), "<missing>");
    EXPECT_EQ(dir.Read("temp.tmp"), "<missing>");
  }
}

}  // namespace
}  // namespace orderkit
