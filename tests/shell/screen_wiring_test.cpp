// The screen side as main wires it: the boxes the search, the call and
// printing ask for are those of the dialogs handed in, the wait window's
// Cancel asks through them, and the telephone setup hands back what
// Continue stored.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/state.h"
#include "forms/dialogs.h"
#include "forms/runtime/keys.h"
#include "forms/runtime/memory_screen.h"
#include "serial/com_service.h"
#include "serial/virtual_device.h"
#include "shell/call_screen.h"
#include "shell/print_screen.h"
#include "shell/recording_run.h"
#include "shell/wait_form_host.h"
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
  serial::ComService com{std::make_unique<serial::VirtualDeviceFactory>(), rig.clock};
  modem::LineIo line{com, *rig.runtime, rig.clock, state};
  ProgramWaitFormHost wait_host{line, state, mouse, dialogs};
  forms::WaitForm wait{state, dialogs, wait_host};
  ProgramPrintScreen print{*rig.runtime, exit, dialogs, printer};
  ProgramCallScreen screen{wait, mouse, dialogs, print};
};

// Each box asked for is a form of the dialogs handed in, with the text
// given, and its answer comes back.
TEST(ProgramHooks, BoxesAreTheDialogsHandedIn) {
  Wiring w;
  struct Case {
    const char* hook;
    std::function<int(Wiring&)> show;
    bool retry_print_quit;
    int answer;  // Enter: OK, Yes or Retry
  };
  const Case cases[] = {
      {"print message",
       [](Wiring& x) {
         x.print.Message("print text");
         return 0;
       },
       false, 0},
      {"print ask",
       [](Wiring& x) { return x.print.Ask("print text", "&Retry", "&Cancel", "") ? 1 : 0; }, false,
       1},
      {"call message",
       [](Wiring& x) {
         x.screen.Message("print text");
         return 0;
       },
       false, 0},
      {"call retry/print/quit",
       [](Wiring& x) { return int{x.screen.AskRetryPrintQuit("print text")}; }, true, 0},
  };
  for (const Case& c : cases) {
    std::string shown = "(no box)";
    w.rig.screen->PushCall([&w, &shown, &c] {
      forms::Form& box = c.retry_print_quit ? w.dialogs.Askprint() : w.dialogs.MsgBoxYesNo();
      if (box.Visible()) shown = box.Ctl("Label1", 0).Caption();
    });
    w.rig.screen->PushKey(forms::kKeyEnter);
    EXPECT_EQ(c.show(w), c.answer) << c.hook;
    EXPECT_EQ(shown, "print text") << c.hook;
  }
}

// The wait window's Cancel asks the dialogs' question and sets the flag.
TEST(ProgramHooks, TheWaitWindowsCancelAsksThroughTheDialogs) {
  Wiring w;
  std::string title;
  w.rig.screen->PushCall([&w, &title] { title = w.dialogs.MsgBoxYesNo().Caption(); });
  w.rig.screen->PushKey(forms::kKeyEnter);
  EXPECT_TRUE(w.wait_host.ConfirmCancel("WAIT"));
  EXPECT_EQ(title, "Cancel Communications");
  EXPECT_EQ(w.state.CancelRequested, kTrue);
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
