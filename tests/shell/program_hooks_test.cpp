// The program's wiring: every hook a step requires is filled in, and the
// boxes it shows are those of the dialogs main hands in.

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
#include "shell/print_screen.h"
#include "shell/recording_run.h"
#include "shell/wait_form_host.h"
#include "support/recording_speaker.h"

namespace orderkit {
namespace {

struct Wiring {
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
};

// Each box a hook shows is a form of the dialogs handed in, with the text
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

}  // namespace
}  // namespace orderkit
