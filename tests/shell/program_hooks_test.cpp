// The program's wiring: every hook a step requires is filled in, and the
// boxes it shows are those of the dialogs main hands in.
#include "shell/program_hooks.h"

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
  ProgramExit exit{{[] {}, [] {}, [] {}}};
  serial::ComService com{std::make_unique<serial::VirtualDeviceFactory>(), rig.clock};
  modem::LineIo line{com, *rig.runtime, rig.clock, state};
  forms::WaitForm wait{state, dialogs};
  printing::PrintHooks print = ProgramPrintHooks(*rig.runtime, exit, dialogs, printer);
  forms::WaitFormHooks wait_hooks = ProgramWaitFormHooks(line, state, mouse, dialogs);
};

TEST(ProgramHooks, FillEveryHookTheStepsRequire) {
  Wiring w;
  EXPECT_EQ(w.print.printer, &w.printer);
  EXPECT_TRUE(w.print.show_print_dialog);
  EXPECT_TRUE(w.print.end_program);
  EXPECT_TRUE(w.print.message);
  EXPECT_TRUE(w.print.ask);
  EXPECT_EQ(w.print.pump, w.rig.runtime.get());
  EXPECT_EQ(w.print.clock, &w.rig.clock);

  EXPECT_TRUE(w.wait_hooks.update_lights);
  EXPECT_TRUE(w.wait_hooks.poll_receive);
  EXPECT_TRUE(w.wait_hooks.confirm_cancel);
}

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
         x.print.message("print text");
         return 0;
       },
       false, 0},
      {"print ask",
       [](Wiring& x) { return x.print.ask("print text", "&Retry", "&Cancel", "") ? 1 : 0; }, false,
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
  EXPECT_TRUE(w.wait_hooks.confirm_cancel("WAIT"));
  EXPECT_EQ(title, "Cancel Communications");
  EXPECT_EQ(w.state.CancelRequested, kTrue);
}

}  // namespace
}  // namespace orderkit
