// The screen side of the search and the call: the boxes it shows are those
// of the dialogs main hands in, and the telephone setup hands back what
// Continue stored.
#include "shell/call_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/state.h"
#include "forms/recording_wait_host.h"
#include "forms/runtime/keys.h"
#include "forms/runtime/memory_screen.h"
#include "shell/recording_run.h"
#include "support/recording_speaker.h"
#include "support/temp_dir.h"

namespace orderkit {
namespace {

struct Wiring {
  orderkit::testing::WorkDir dir;
  forms::MemoryRig rig;
  ProgramState state;
  forms::Mouse mouse;
  orderkit::testing::RecordingSpeaker speaker;
  forms::Dialogs dialogs{speaker};
  PrinterSettings printers;
  printing::Printer printer{printers};
  orderkit::testing::RecordingExitSteps exit_steps;
  ProgramExit exit{exit_steps};
  forms::testing::RecordingWaitHost wait_host;
  forms::WaitForm wait{state, dialogs, wait_host};
  ProgramPrintScreen print{*rig.runtime, exit, dialogs, printer};
  ProgramCallScreen screen{wait, mouse, dialogs, print};
};

TEST(ProgramCallScreen, BoxesAreTheDialogsHandedIn) {
  Wiring w;
  struct Case {
    const char* call;
    std::function<int(Wiring&)> show;
    bool retry_print_quit;
    int answer;  // Enter: OK or Retry
  };
  const Case cases[] = {
      {"message",
       [](Wiring& x) {
         x.screen.Message("call text");
         return 0;
       },
       false, 0},
      {"retry/print/quit", [](Wiring& x) { return int{x.screen.AskRetryPrintQuit("call text")}; },
       true, 0},
  };
  for (const Case& c : cases) {
    std::string shown = "(no box)";
    w.rig.screen->PushCall([&w, &shown, &c] {
      forms::Form& box = c.retry_print_quit ? w.dialogs.Askprint() : w.dialogs.MsgBoxYesNo();
      if (box.Visible()) shown = box.Ctl("Label1", 0).Caption();
    });
    w.rig.screen->PushKey(forms::kKeyEnter);
    EXPECT_EQ(c.show(w), c.answer) << c.call;
    EXPECT_EQ(shown, "call text") << c.call;
  }
}

// The form opens on the settings handed in and Continue's values come back,
// the absent key included.
TEST(ProgramCallScreen, TelephoneSetupReturnsWhatContinueStored) {
  Wiring w;
  w.dir.Write("TELVANE.INI", "[Modem]\r\nDial Type=1\r\n");
  TelephoneSettings shown;
  shown.dial_type = "1";
  shown.toll_free_prefix = "9,";
  std::string prefix_on_form = "(not shown)";
  w.rig.screen->PushCall(
      [&w, &prefix_on_form] { prefix_on_form = w.dialogs.Prefix().Ctl("Text1", 0).Text(); });
  w.rig.screen->PushKey(forms::AltKey('p'));  // Pulse
  w.rig.screen->PushKey(forms::AltKey('c'));
  const TelephoneSettings stored = w.screen.ShowTelephoneSetup(shown);
  EXPECT_EQ(prefix_on_form, "9,");
  EXPECT_EQ(stored.toll_free_prefix, "9,");
  EXPECT_EQ(stored.dial_type, "0");
  EXPECT_EQ(stored.require_one, "1");
  EXPECT_EQ(shown.dial_type, "1") << "the values handed in are not changed behind the caller";
  w.dialogs.Prefix().Unload();
}

}  // namespace
}  // namespace orderkit
