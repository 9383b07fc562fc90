// Printing as the program wires it: the real print dialog in the scheme's
// colours, the real boxes, and the way out after a failed printout.
#include "shell/print_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/settings.h"
#include "forms/runtime/keys.h"
#include "forms/runtime/memory_screen.h"
#include "shell/exit_status.h"
#include "support/recording_speaker.h"
#include "support/temp_dir.h"

namespace orderkit {
namespace {

class ProgramPrintScreenTest : public orderkit::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Put("TELVDLG.DAT", "[ORDER]\r\n201=Ann\r\n");
    Put("ordprint.ctl", "Name: $(ORDER.201)\r\n");
    forms::ScreenSettings scheme = rig.runtime->screen_settings();
    scheme.dialog_fore = 14;
    scheme.dialog_back = 5;
    rig.runtime->SetScreenSettings(scheme);
    rig.screen->SetIdleHandler([this] { OnIdle(); });
  }
  void TearDown() override {
    rig.screen->SetIdleHandler(nullptr);
    TempDirTest::TearDown();
  }

  // Each form that waits for input gets the next step's input; what it
  // showed is noted.
  void Script(std::vector<std::function<void()>> steps) { steps_ = std::move(steps); }
  std::function<void()> Keys(std::vector<int32_t> keys) {
    return [this, keys] {
      for (int32_t key : keys) rig.screen->PushKey(key);
    };
  }
  void OnIdle() {
    forms::Form* active = rig.runtime->ActiveForm();
    if (active == &dialogs.frmCmnDlg()) {
      seen.push_back("dialog " + std::to_string(active->ForeColor()) + " on " +
                     std::to_string(active->BackColor()));
    } else if (active == &dialogs.MsgBoxYesNo()) {
      seen.push_back(active->Ctl("Label1", 0).Caption());
    } else {
      seen.push_back(active ? active->Name() : std::string("nothing"));
    }
    if (next_ >= steps_.size()) {
      ADD_FAILURE() << "no input left for " << seen.back();
      rig.screen->PushKey(forms::kKeyEsc);
      return;
    }
    steps_[next_++]();
  }

  forms::MemoryRig rig;
  orderkit::testing::RecordingSpeaker speaker;
  forms::Dialogs dialogs{speaker};
  PrinterSettings printers = ParseSettings("[Printers]\r\nLPT1=/dev/full\r\n").printers;
  printing::Printer printer{printers};
  std::vector<std::string> seen;
  // The last look before the process ends: what the user was shown.
  class LastLook final : public ExitSteps {
   public:
    explicit LastLook(const std::vector<std::string>& seen) : seen_(seen) {}
    void StopTimer() override {}
    void CloseModemPort() override {}
    void RestoreTerminal() override {
      std::string shown;
      for (const std::string& s : seen_) shown += "|" + s.substr(0, 22);
      std::fprintf(stderr, "shown%s| print.out %d\n", shown.c_str(),
                   std::filesystem::exists("print.out") ? 1 : 0);
    }

   private:
    const std::vector<std::string>& seen_;
  } last_look{seen};
  ProgramExit exit{last_look};
  ProgramPrintScreen print{*rig.runtime, exit, dialogs, printer};
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
};

TEST_F(ProgramPrintScreenTest, PrintsToAFileThroughTheDialogInTheSchemesColours) {
  Script({[this] {
            rig.screen->PushKey(forms::AltKey('f'));  // "File:"
            rig.screen->PushCall([this] { dialogs.frmCmnDlg().Ctl("txtPrintFile").SetFocus(); });
            rig.screen->PushText("out.txt");
            rig.screen->PushKey(forms::kKeyEnter);
          },
          Keys({forms::kKeyEnter})});  // the closing box
  EXPECT_TRUE(print.PrintOrderForm());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "dialog 14 on 5");
  EXPECT_EQ(Get("out.txt"), "Name: Ann\r\n\f");
  EXPECT_EQ(printer.PrintTarget(), "out.txt");
  EXPECT_FALSE(std::filesystem::exists("print.out"));
}

TEST_F(ProgramPrintScreenTest, CancelledDialogGoesBackToTheCaller) {
  Script({Keys({forms::kKeyEsc})});
  EXPECT_FALSE(print.PrintOrderForm());
  EXPECT_EQ(seen, std::vector<std::string>{"dialog 14 on 5"});
  EXPECT_EQ(printer.PrintTarget(), "LPT1:");
}

// LPT1 takes nothing (a full device): Cancel at the printer error ends the
// program as a fault once the user was told how to try again, print.out
// gone.
TEST_F(ProgramPrintScreenTest, FailedPrintoutEndsTheProgramAsAFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Script({Keys({forms::kKeyEnter}),                  // the dialog: OK on LPT1
          Keys({forms::kKeyEnter}),                  // ready: OK
          Keys({forms::kKeyTab, forms::kKeyEnter}),  // printer error: Cancel
          Keys({forms::kKeyEnter})});                // try again later
  EXPECT_EXIT(static_cast<void>(print.PrintOrderForm()), ::testing::ExitedWithCode(kExitFault),
              "shown\\|dialog 14 on 5\\|Ready your printer and\\| Printer error:  28\\|"
              "Unable to print at thi\\| print.out 0");
}

}  // namespace
}  // namespace orderkit
