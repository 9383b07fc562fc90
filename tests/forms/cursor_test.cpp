// The terminal cursor follows the focus through every dialog of the
// program: a screen reader reads the control in use, never a border or a
// form behind. Each row is a move the user makes and the cell the cursor
// must then stand on, with the character drawn there. The order form has
// its table with the order form's tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "base/state.h"
#include "forms/colors.h"
#include "forms/confirm_cancel.h"
#include "forms/cursor_table.h"
#include "forms/dialogs.h"
#include "forms/mouse.h"
#include "forms/recording_wait_host.h"
#include "forms/runtime/cp437.h"
#include "forms/runtime/keys.h"
#include "forms/runtime/memory_screen.h"
#include "forms/runtime/runtime.h"
#include "forms/wait_form.h"
#include "support/recording_speaker.h"
#include "support/temp_dir.h"

namespace orderkit::forms {
namespace {

using testing::ClickAt;
using testing::CursorStep;
using testing::Meanwhile;
using testing::Opens;
using testing::Press;
using testing::QueueCursorSteps;

constexpr int kMark = cp437::kBullet;  // a selected option button's mark

class CursorTable : public orderkit::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Put("SLIDE.INF",
        ":MD,3\r\n#0,1\r\n0,0,Checking your modem\r\n#1,1\r\n0,0,Still checking\r\n"
        "#2,1\r\n0,0,Nearly there\r\n\r\n");
    const std::string ini = "[Modem]\r\nCOMM PORT=COM2\r\n[Colors]\r\n";
    Put("TELVANE.INI", ini);
    settings_ = ParseSettings(ini);
    wait_host.ask = [this](const std::string& tag) {
      return ConfirmCancel(tag, state, mouse, dialogs);
    };
  }
  void TearDown() override {
    wait.Unload();
    TempDirTest::TearDown();
  }
  void Queue(const std::string& form, const std::vector<CursorStep>& steps) {
    QueueCursorSteps(*rig.screen, *rig.runtime, form, steps);
  }
  // The wait window up, as the modem check shows it.
  void ShowWait(bool trace = false) {
    wait.SetTraceLayout(trace);
    wait.SetTag(trace ? "WAIT" : "MD");
    wait.Show();
    state.WaitShown = kTrue;
    wait.SlideShowStep("MD");
    rig.runtime->DoEvents();
  }
  // The next slide is due and the wait window's timer paints it, as it does
  // behind a box.
  std::function<void()> NextSlide() {
    return [this] {
      rig.clock.Advance(1100);
      wait.Tick();
    };
  }
  void Ask(const std::string& text, std::string first = "", std::string second = "",
           std::string title = "", int16_t two = 0) {
    std::string t = text;
    dialogs.MessageBox(t, first, second, title, 2, two);
  }

  MemoryRig rig;
  Settings settings_;
  ProgramState state;
  Mouse mouse;
  orderkit::testing::RecordingSpeaker speaker;
  Dialogs dialogs{speaker};
  testing::RecordingWaitHost wait_host;
  WaitForm wait{state, dialogs, wait_host};
};

// The boxes are centred on the 80 by 25 screen, a button's caption on the
// middle row of the button, the cursor on its access letter (else its
// first letter).
TEST_F(CursorTable, MessageBoxesStandOnTheFocusedButtonsAccessLetter) {
  struct Case {
    std::string name;
    std::vector<CursorStep> steps;
    std::vector<int32_t> close;
    std::function<void()> show;
  } cases[] = {
      {"OK box",
       {Opens(16, 40, 'O'), Press("Tab", kKeyTab, 16, 40, 'O'),
        Press("Shift+Tab", kKeyBackTab, 16, 40, 'O'), Press("Right", kKeyRight, 16, 40, 'O')},
       {kKeyEnter},
       [this] { Ask("The order was sent."); }},
      {"closing message",
       {Opens(16, 40, 'O')},
       {kKeyEnter},
       [this] {
         Ask("   Thank you for ordering Ostrel Antivirus!    \r\r"
             "                                               \r\r"
             "Your order will be shipped as soon as possible.");
       }},
      {"Yes/No box",
       {Opens(16, 30, 'Y'), Press("Tab", kKeyTab, 16, 48, 'N'), Press("Tab", kKeyTab, 16, 30, 'Y'),
        Press("Shift+Tab", kKeyBackTab, 16, 48, 'N'), Press("Left", kKeyLeft, 16, 30, 'Y'),
        Press("Right", kKeyRight, 16, 48, 'N')},
       {AltKey('n')},
       [this] { Ask("Delete the order?", "", "", "", -1); }},
      {"printer ready box (OK, Cancel)",
       {Opens(16, 30, 'O'), Press("Tab", kKeyTab, 16, 46, 'C'), Press("Up", kKeyUp, 16, 30, 'O')},
       {kKeyEnter},
       [this] { Ask("Ready your printer.", "OK", "Cancel", "", -1); }},
      {"printer error box (&Retry, &Cancel)",
       {Opens(16, 29, 'R'), Press("Down", kKeyDown, 16, 46, 'C')},
       {AltKey('r')},
       [this] { Ask("The printer is not ready.", "&Retry", "&Cancel", "", -1); }},
      {"the run time's own box (Alternate)",
       {Opens(13, 39, 'O'), Press("Tab", kKeyTab, 13, 39, 'O')},
       {kKeyEnter},
       [this] { rig.runtime->MsgBox("Alternate"); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Queue(c.name, c.steps);
    for (int32_t k : c.close) rig.screen->PushKey(k);
    c.show();
  }
}

TEST_F(CursorTable, CancelQuestionsStandOnYesThenFollowTheFocus) {
  // From the order form (context REGISTER) and from the wait window.
  for (const char* context : {"REGISTER", "WAIT"}) {
    SCOPED_TRACE(context);
    Queue(std::string("cancel question from ") + context,
          {Opens(16, 30, 'Y'), Press("Tab", kKeyTab, 16, 48, 'N'),
           Press("Shift+Tab", kKeyBackTab, 16, 30, 'Y'), Press("Right", kKeyRight, 16, 48, 'N')});
    // Enter answers the button the cursor is on: No.
    rig.screen->PushKey(kKeyEnter);
    EXPECT_FALSE(ConfirmCancel(context, state, mouse, dialogs));
  }
}

TEST_F(CursorTable, RetryPrintQuitFollowsTabArrowsAndGoesRound) {
  Queue("Retry/Print/Quit",
        {Opens(18, 21, 'R'), Press("Tab", kKeyTab, 18, 38, 'P'), Press("Tab", kKeyTab, 18, 54, 'Q'),
         Press("Tab from Quit", kKeyTab, 18, 21, 'R'),
         Press("Shift+Tab from Retry", kKeyBackTab, 18, 54, 'Q'),
         Press("Left", kKeyLeft, 18, 38, 'P'), Press("Left from Print", kKeyLeft, 18, 21, 'R'),
         Press("Right", kKeyRight, 18, 38, 'P')});
  rig.screen->PushKey(kKeyEsc);
  EXPECT_EQ(dialogs.AskRetryPrintQuit("No modem found."), 2);
}

// The prefix box starts at column 40 of row 8; Tone's mark is at column 26
// and Pulse's at 41 of row 12, the check box's at 17 of row 17.
TEST_F(CursorTable, TelephoneSetupStandsOnTheCaretTheMarksAndContinue) {
  Queue("telephone setup", {Opens(8, 40, ' '),
                            Press("type 1", '1', 8, 41, ' '),
                            Press("Home", kKeyHome, 8, 40, '1'),
                            Press("End", kKeyEnd, 8, 41, ' '),
                            Press("type 2", '2', 8, 42, ' '),
                            Press("type 3", '3', 8, 43, ' '),
                            Press("type 4", '4', 8, 44, ' '),
                            Press("type 5", '5', 8, 45, ' '),
                            Press("a refused sixth digit", '6', 8, 45, ' '),
                            Press("Enter to the selected dial type", kKeyEnter, 12, 41, kMark),
                            Press("Left", kKeyLeft, 12, 26, kMark),
                            Press("Right", kKeyRight, 12, 41, kMark),
                            Press("Tab", kKeyTab, 17, 17, 'X'),
                            Press("Space", kKeySpace, 17, 17, ' '),
                            Press("Tab", kKeyTab, 20, 35, 'C'),
                            Press("Shift+Tab", kKeyBackTab, 17, 17, ' '),
                            Press("Alt+T", AltKey('t'), 12, 26, kMark),
                            Press("Alt+D", AltKey('d'), 8, 45, ' '),
                            Press("Alt+8", AltKey('8'), 17, 17, 'X'),
                            ClickAt("click Pulse", 12, 44, 12, 41, kMark),
                            ClickAt("click in the prefix", 8, 42, 8, 42, '3')});
  rig.screen->PushKey(AltKey('c'));
  dialogs.ShowTelephoneSetup(settings_.telephone);
  EXPECT_EQ(speaker.alerts(), 1) << "the sixth digit was refused";
}

// The dialog stands at column 9, row 4: the LPT marks at column 14 of rows
// 7 to 10, OK and Cancel on rows 7 and 10, the copies box from column 64 of
// row 13.
TEST_F(CursorTable, PrintDialogOpensOnLpt1AndTabReachesTheOptionGroup) {
  Queue(
      "print dialog",
      {Opens(7, 14, kMark), Press("Down", kKeyDown, 8, 14, kMark),
       Press("Tab", kKeyTab, 7, 61, 'O'), Press("Tab", kKeyTab, 10, 59, 'C'),
       Press("Tab to Copies", kKeyTab, 13, 67, ' '),
       Press("Tab back to the LPT group", kKeyTab, 8, 14, kMark),
       Press("Shift+Tab", kKeyBackTab, 13, 67, ' '), Press("Alt+F", AltKey('f'), 10, 14, kMark),
       Press("Tab to the file name", kKeyTab, 10, 24, ' '), Press("type a", 'a', 10, 25, ' '),
       Press("Tab to Replace", kKeyTab, 12, 42, kMark), Press("Alt+P", AltKey('p'), 12, 30, kMark),
       ClickAt("click LPT3", 9, 17, 9, 14, kMark), ClickAt("click Copies", 13, 66, 13, 66, '1')});
  rig.screen->PushKey(kKeyEsc);
  int16_t copies = 1, cancelled = 0;
  std::string target;
  dialogs.ShowPrintDialog(copies, 0, 7, cancelled, target);
  EXPECT_EQ(cancelled, -1);
}

TEST_F(CursorTable, WaitWindowKeepsTheCursorOnCancelWhileItsTextChanges) {
  // The service run's window is one row taller, so it stands a row higher.
  for (bool trace : {false, true}) {
    SCOPED_TRACE(trace ? "service run" : "modem check");
    const int row = trace ? 17 : 18;
    ShowWait(trace);
    Queue(trace ? "trace window" : "wait window",
          {Opens(row, 53, 'C'), Meanwhile("the next slide", NextSlide(), row, 53, 'C'),
           Meanwhile(
               "a status text", [this] { wait.SetStatusLine("Dialing..."); }, row, 53, 'C'),
           Meanwhile(
               "received text", [this] { wait.ShowTrace("CONNECT 2400"); }, row, 53, 'C'),
           Press("Tab", kKeyTab, row, 53, 'C')});
    rig.runtime->DoEvents();
    EXPECT_TRUE(rig.screen->Find("Dialing...", nullptr, nullptr)) << "the status text is shown";
    wait.Unload();
  }
}

TEST_F(CursorTable, ABoxOverTheWaitWindowKeepsTheCursorWhileTheSlidesChange) {
  ShowWait();
  int slide_row = -1;
  ASSERT_TRUE(rig.screen->Find("Checking your modem", &slide_row, nullptr));
  const std::string first = rig.screen->RowText(slide_row);
  Queue("Call failed over the wait window",
        {Opens(16, 40, 'O'), Meanwhile("the next slide behind", NextSlide(), 16, 40, 'O'),
         Meanwhile("the slide after", NextSlide(), 16, 40, 'O'),
         Meanwhile(
             "a status text behind", [this] { wait.SetStatusLine("No carrier"); }, 16, 40, 'O'),
         Press("Tab", kKeyTab, 16, 40, 'O')});
  std::string behind;
  rig.screen->PushCall([&] { behind = rig.screen->RowText(slide_row); });
  rig.screen->PushKey(kKeyEnter);
  Ask("Call failed");
  EXPECT_NE(behind, first) << "the slides went on behind the box";
  // The box gone, the cursor is back on the wait window's Cancel.
  Queue("wait window after the box", {Opens(18, 53, 'C')});
  rig.runtime->DoEvents();
}

TEST_F(CursorTable, TheCancelQuestionOverTheWaitWindowAndBack) {
  ShowWait();
  Queue("wait window, cancel question",
        {Opens(18, 53, 'C'), Press("Esc asks", kKeyEsc, 16, 30, 'Y'),
         Meanwhile("the next slide behind", NextSlide(), 16, 30, 'Y'),
         Press("Tab", kKeyTab, 16, 48, 'N'), Press("Alt+N answers No", AltKey('n'), 18, 53, 'C'),
         ClickAt("a click on Cancel asks", 18, 53, 16, 30, 'Y'),
         ClickAt("a click on No", 16, 48, 18, 53, 'C')});
  rig.runtime->DoEvents();
  EXPECT_EQ(state.CancelRequested, kFalse);
}

}  // namespace
}  // namespace orderkit::forms
