#include "shell/startup.h"

#include <filesystem>

#include "base/profile.h"
#include "base/state.h"
#include "forms/message_box.h"
#include "forms/runtime/memory_screen.h"
#include "shell/recording_run.h"
#include "support/settings_file.h"
#include "support/temp_dir.h"

namespace orderkit {
namespace {

// What RunProgram came to as one number: the exit status of a run that
// ended directly, or kRunFinished when the usual way out is still to run.
constexpr int kRunFinished = -1;
int Status(const RunEnd& end) { return end.exit_program ? kRunFinished : ExitStatus(end.outcome); }

const std::string kRecord = "[ORDER]\r\n201=Ann\r\n\r\n[System]\r\nVersion=1.0\r\n";

// Phases that record what the flow asked for, and the state they share.
struct FakeRun {
  ProgramState state;
  testing::RecordingPhases phases;
};

class StartupTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Put("TELVANE.INI", "[ORDERKIT]\r\nDEBUG=0\r\n");
  }
};

TEST_F(StartupTest, BlankCommandLineIsTheNormalRun) {
  for (const char* line : {"", "   "}) {
    FakeRun run;
    Put("comm.inp", "left over");
    const RunEnd end = RunProgram(line, run.phases, run.state, testing::SettingsOfFile());
    EXPECT_EQ(Status(end), kRunFinished);
    EXPECT_EQ(end.outcome.end, OrderEnd::kSent);
    EXPECT_FALSE(std::filesystem::exists("comm.inp"));
    EXPECT_EQ(run.phases.log, (std::vector<std::string>{"clear", "order form", "unload",
                                                        "diagnostics", "mouse", "call"}));
    // The order form stores the order with its date; the flow itself
    // writes no second step into the record.
    EXPECT_FALSE(std::filesystem::exists("TELVDLG.DAT"));
    ASSERT_EQ(run.phases.boxes.size(), 1u);
  }
}

TEST_F(StartupTest, OrderFormIsShownAgainUntilAccepted) {
  FakeRun run;
  // The count of saves starts again from nothing before the first display.
  run.state.OrderSaved = 7;
  std::vector<int16_t> saved_at_show;
  run.phases.on_order_form = [&run, &saved_at_show](int shows) {
    saved_at_show.push_back(run.state.OrderSaved);
    return shows == 3 ? order::OrderFormEnd::kSaved : order::OrderFormEnd::kClosed;
  };
  RunProgram("", run.phases, run.state, testing::SettingsOfFile());
  EXPECT_EQ(run.phases.order_form_shows, 3);
  EXPECT_EQ(saved_at_show, (std::vector<int16_t>{0, 0, 0}));
  EXPECT_EQ(run.phases.log.back(), "call");
}

TEST_F(StartupTest, ConfirmedCancelEndsWithoutDateOrPort) {
  FakeRun run;
  run.phases.on_order_form = [](int) { return order::OrderFormEnd::kCancelled; };
  EXPECT_EQ(Status(RunProgram("", run.phases, run.state, testing::SettingsOfFile())), kExitNotSent);
  EXPECT_EQ(run.phases.log, (std::vector<std::string>{"clear", "order form", "unload", "clear"}));
  EXPECT_FALSE(std::filesystem::exists("TELVDLG.DAT"));
}

TEST_F(StartupTest, NoModemMeansNoCallAndNoClosingMessage) {
  FakeRun run;
  run.phases.diagnostics_result = false;
  const RunEnd end = RunProgram("", run.phases, run.state, testing::SettingsOfFile());
  EXPECT_EQ(Status(end), kRunFinished);
  EXPECT_EQ(ExitStatus(end.outcome), kExitNotSent);
  EXPECT_EQ(run.phases.log.back(), "mouse");
  EXPECT_TRUE(run.phases.boxes.empty());

  FakeRun printed;
  printed.phases.call_result = false;
  EXPECT_EQ(
      ExitStatus(RunProgram("", printed.phases, printed.state, testing::SettingsOfFile()).outcome),
      kExitPrinted);
  EXPECT_EQ(printed.phases.log.back(), "call");
  EXPECT_TRUE(printed.phases.boxes.empty());
}

TEST_F(StartupTest, ServiceRunTakesThePortFromTheSettings) {
  struct Case {
    const char* ini;
    int status;
    int port;
    const char* message;
  };
  const Case cases[] = {
      {"[Modem]\r\nCOMM PORT=COM1\r\n", kRunFinished, 1, nullptr},
      {"[Modem]\r\nCOMM PORT=COM4\r\n", kRunFinished, 4, nullptr},
      {"[Modem]\r\nCOMM PORT=com2\r\n", kRunFinished, 2, nullptr},
      {"[Modem]\r\nCOMM PORT=COM5\r\n", 1, 0, "invalid port"},
      {"[Modem]\r\nCOMM PORT=COM0\r\n", 1, 0, "invalid port"},
      {"[Modem]\r\nCOMM PORT=COMX\r\n", 1, 0, "invalid port"},
      {"[Modem]\r\nCOMM PORT=\r\n", 1, 0, "invalid port"},
      {"[Modem]\r\nDial Type=1\r\n", 1, 0, "No COMM PORT...can't fake it"},
  };
  Put("TELVDLG.DAT", kRecord);
  for (const auto& c : cases) {
    Put("TELVANE.INI", c.ini);
    FakeRun run;
    EXPECT_EQ(Status(RunProgram("x", run.phases, run.state, testing::SettingsOfFile())), c.status)
        << c.ini;
    EXPECT_EQ(run.phases.opened_port, c.port) << c.ini;
    ASSERT_GE(run.phases.plain.size(), 1u);
    EXPECT_EQ(run.phases.plain[0], "Alternate");
    if (c.message) {
      ASSERT_EQ(run.phases.plain.size(), 2u) << c.ini;
      EXPECT_EQ(run.phases.plain[1], c.message) << c.ini;
    }
    EXPECT_TRUE(run.state.TraceMode);
    EXPECT_EQ(run.phases.order_form_shows, 0);
  }
}

TEST_F(StartupTest, ServiceRunSendsTheStoredOrderWithoutADate) {
  Put("TELVANE.INI", "[Modem]\r\nCOMM PORT=COM2\r\n");
  Put("comm.inp", "kept");
  Put("TELVDLG.DAT", kRecord);
  FakeRun run;
  run.phases.open_result = true;
  EXPECT_EQ(Status(RunProgram("  anything", run.phases, run.state, testing::SettingsOfFile())),
            kRunFinished);
  EXPECT_TRUE(std::filesystem::exists("comm.inp"));
  EXPECT_EQ(Get("TELVDLG.DAT"), kRecord);
  EXPECT_EQ(run.phases.log.back(), "call");

  FakeRun failed;
  failed.phases.open_result = false;
  EXPECT_EQ(Status(RunProgram("x", failed.phases, failed.state, testing::SettingsOfFile())), 1);
  EXPECT_EQ(failed.phases.plain.back(), "Open Failed");
}

// A service run with nothing to send says so before the port is opened,
// writes nothing and ends with the fault status.
TEST_F(StartupTest, ServiceRunWithoutAnOrderRecordStopsBeforeThePort) {
  Put("TELVANE.INI", "[Modem]\r\nCOMM PORT=COM2\r\n");
  const struct {
    const char* record;  // nullptr: no file
    const char* why;
  } cases[] = {
      {nullptr, "TELVDLG.DAT is not in this folder"},
      {"", "TELVDLG.DAT is empty"},
      {"   ", "TELVDLG.DAT is empty"},
      {"[System]\r\nVersion=1.0\r\n", "TELVDLG.DAT holds no order (no section ORDER)"},
      {"[ORDER]\r\n\r\n[System]\r\n201=Ann\r\n", "TELVDLG.DAT holds no order (no section ORDER)"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove("TELVDLG.DAT");
    if (c.record) Put("TELVDLG.DAT", c.record);
    const std::string label = c.record ? "[" + std::string(c.record) + "]" : "no file";
    FakeRun run;
    const RunEnd end = RunProgram("x", run.phases, run.state, testing::SettingsOfFile());
    EXPECT_FALSE(end.exit_program) << label;
    EXPECT_EQ(ExitStatus(end.outcome), kExitFault) << label;
    EXPECT_EQ(end.outcome.reason, c.why) << label;
    EXPECT_EQ(run.phases.opened_port, 0) << label;
    EXPECT_EQ(run.phases.plain.back(), "There is no order to send: " + std::string(c.why) + ".")
        << label;
    EXPECT_EQ(std::filesystem::exists("TELVDLG.DAT"), c.record != nullptr) << label;
    if (c.record) {
      EXPECT_EQ(Get("TELVDLG.DAT"), c.record) << label;
    }
  }
  // Lower-case section names count, as everywhere in these files.
  Put("TELVDLG.DAT", "[order]\r\n201=Ann\r\n");
  EXPECT_EQ(NoStoredOrder("TELVDLG.DAT"), "");
}

TEST_F(StartupTest, ClosingMessageDefaultsAre47Wide) {
  const std::string text = ClosingMessage(testing::SettingsOfFile().product);
  EXPECT_EQ(text, "   Thank you for ordering Ostrel Antivirus!    \r\r" + std::string(47, ' ') +
                      "\r\rYour order will be shipped as soon as possible.");
  Put("TELVANE.INI", "[Product]\r\nCongrats2=Order 42\r\n");
  EXPECT_NE(ClosingMessage(testing::SettingsOfFile().product).find("\r\rOrder 42\r\r"),
            std::string::npos);
}

TEST_F(StartupTest, ExitStepsStopTimerCloseThePortAndDeleteCommandFile) {
  testing::RecordingExitSteps steps;
  ProgramExit exit(steps);
  Put("COMM.INP", "x");
  exit.RunExitSteps();
  EXPECT_EQ(steps.steps, (std::vector<std::string>{"timer", "port", "terminal"}));
  EXPECT_FALSE(std::filesystem::exists("COMM.INP"));
}

}  // namespace
}  // namespace orderkit
