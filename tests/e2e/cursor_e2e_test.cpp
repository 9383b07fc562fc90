// The terminal cursor follows the focus on a real terminal: tmux runs the
// program, and the cursor is read back from tmux after each move. A
// focused button is drawn between two pointers, so "►No◄" shows where the
// focus is and the cursor must stand on the N.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"
#include "support/wait_until.h"

namespace orderkit::e2e {
namespace {

// Waits until `text` shows and the cursor stands on its cell `offset`.
void ExpectCursorOn(const TmuxSession& tmux, const std::u32string& text, int offset,
                    const std::string& move) {
  // Both stay outside the lambda so that the failure message can use what the last poll found: a
  // negative col there means the text was not on the screen.
  int row = -1, col = -1;
  const bool there = orderkit::testing::WaitUntil(
      [&] {
        // Cleared on each poll, or a place found on an earlier screen would still count after the
        // text has gone.
        row = col = -1;
        const auto screen = tmux.Screen();
        // The search stops at the topmost row holding the text, so a second copy further down is
        // not considered.
        for (size_t r = 0; r < screen.size() && col < 0; ++r) {
          col = TmuxSession::Find(screen[r], text);
          row = static_cast<int>(r);
        }
        // The cursor is read after the screen, in a separate call. If the program draws between
        // the two, the poll just fails and the next one reads both again. With "►No◄" found at
        // column 30 and offset 1, the cursor must be at column 31.
        const TmuxSession::Cursor c = tmux.CursorNow();
        return col >= 0 && c.row == row && c.col == col + offset && c.visible;
      },
      10000, 25);
  // Read afresh for the message only; the verdict is already in `there`.
  const TmuxSession::Cursor c = tmux.CursorNow();
  EXPECT_TRUE(there) << "after " << move << ": the cursor stands at " << c.col << "," << c.row
                     << (c.visible ? "" : " (hidden)") << "; \"" << ToUtf8(text) << "\" is "
                     << (col < 0 ? "not shown"
                                 : "at " + std::to_string(col) + "," + std::to_string(row))
                     << "\n"
                     << tmux.ScreenText();
}

// For input fields, which have no pointers or marks to search for, so the cell is given as row,
// then column. The message prints column first.
void ExpectCursorAt(const TmuxSession& tmux, int row, int col, const std::string& move) {
  const bool there = tmux.WaitForCursor(row, col, 10000);
  const TmuxSession::Cursor c = tmux.CursorNow();
  // The wait is for the position; visibility is judged from the one reading after it.
  EXPECT_TRUE(there && c.visible) << "after " << move << ": the cursor stands at " << c.col << ","
                                  << c.row << (c.visible ? "" : " (hidden)") << ", want " << col
                                  << "," << row << "\n"
                                  << tmux.ScreenText();
}

// The screen changes by itself (a slide, a light) while the cursor stays.
void ExpectCursorStaysWhileTheScreenChanges(const TmuxSession& tmux, const std::string& what) {
  // The cursor is taken as it stands now, so callers first wait for it to settle on the focused
  // button.
  const TmuxSession::Cursor before = tmux.CursorNow();
  const std::string screen = tmux.ScreenText();
  // Any difference in the screen's text ends the wait, and only then is the cursor compared.
  EXPECT_TRUE(orderkit::testing::WaitUntil([&] { return tmux.ScreenText() != screen; }, 20000, 50))
      << what << ": the screen never changed\n"
      << screen;
  const TmuxSession::Cursor after = tmux.CursorNow();
  EXPECT_TRUE(after.row == before.row && after.col == before.col && after.visible)
      << what << ": the cursor moved from " << before.col << "," << before.row << " to "
      << after.col << "," << after.row << "\n"
      << tmux.ScreenText();
}

using CursorRoad = DemoFolderTest;

TEST_F(CursorRoad, OrderFormAndItsCancelQuestion) {
  TmuxSession tmux(OrderkitCommand(), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.WaitFor("First Name:")) << tmux.ScreenText();
  ExpectCursorAt(tmux, 5, 15, "opening (First Name)");
  // The focus runs in a ring: going back from the first field lands on Cancel, the last stop, and
  // Order comes before it.
  tmux.SendKeys("BTab");
  ExpectCursorOn(tmux, U"\u25baCancel\u25c4", 1, "Shift+Tab from First Name");
  tmux.SendKeys("BTab");
  ExpectCursorOn(tmux, U"\u25baOrder\u25c4", 1, "Shift+Tab from Cancel");
  tmux.SendKeys("Tab");
  ExpectCursorOn(tmux, U"\u25baCancel\u25c4", 1, "Tab from Order");
  tmux.SendKeys("M-c");
  ASSERT_TRUE(tmux.WaitFor("Are you sure you want to cancel?")) << tmux.ScreenText();
  ExpectCursorOn(tmux, U"\u25baYes\u25c4", 1, "the cancel question opening");
  tmux.SendKeys("Tab");
  ExpectCursorOn(tmux, U"\u25baNo\u25c4", 1, "Tab from Yes");
  tmux.SendKeys("Tab");
  ExpectCursorOn(tmux, U"\u25baYes\u25c4", 1, "Tab from No");
  // Tab moves from Yes to No and Enter presses it, which closes the question and leaves the form
  // open.
  tmux.SendKeys("Tab");
  tmux.SendKeys("Enter");
  ExpectCursorOn(tmux, U"\u25baCancel\u25c4", 1, "No: back on the order form");
  tmux.SendKeys("Escape");
  ExpectCursorOn(tmux, U"\u25baYes\u25c4", 1, "Esc asks again");
  // The question opened anew with Yes focused, so Enter alone confirms the cancelling.
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 4) << tmux.ScreenText();  // cancelled: not sent
}

TEST_F(CursorRoad, ServiceRunCallFailedRetryPrintQuitAndThePrintDialog) {
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);  // the service run sends a stored order
  // The long dial delay holds the call in dialing, so the wait window stays up while its cursor is
  // checked.
  sim_.Start(dir_, "ok,dial-delay=60000");
  TmuxSession tmux(OrderkitCommand(" x"), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.WaitFor("Alternate")) << tmux.ScreenText();
  ExpectCursorOn(tmux, U"\u25baOK\u25c4", 1, "the Alternate box");
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Telephone Setup", 20000)) << tmux.ScreenText();
  ExpectCursorAt(tmux, 8, 40, "telephone setup opening (the prefix)");
  tmux.SendKeys("Tab");
  // Offset 1 is the cell between the brackets. The mark is part of the text searched for, so this
  // also requires Tone to be the selected choice, and the next check an empty box.
  ExpectCursorOn(tmux, U"(\u2022) Tone", 1, "Tab to the dial type");
  tmux.SendKeys("Tab");
  ExpectCursorOn(tmux, U"[ ] Require", 1, "Tab to the check box");
  tmux.SendKeys("Tab");
  ExpectCursorOn(tmux, U"\u25baContinue\u25c4", 1, "Tab to Continue");
  tmux.SendKeys("Enter");
  // The modem's log shows that dialing has begun before the wait window is examined.
  ASSERT_TRUE(sim_.LogHas("dial ATDT", 10000)) << sim_.Log();
  ExpectCursorOn(tmux, U"\u25baCancel\u25c4", 1, "the wait window while dialing");
  ExpectCursorStaysWhileTheScreenChanges(tmux, "the wait window");

  // The modem goes away: the call fails over the wait window.
  sim_.Stop(SIGKILL);
  ASSERT_TRUE(tmux.WaitFor("Call failed", 20000)) << tmux.ScreenText();
  ExpectCursorOn(tmux, U"\u25baOK\u25c4", 1, "the Call failed box");
  ExpectCursorStaysWhileTheScreenChanges(tmux, "the Call failed box over the slides");
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Retry", 10000)) << tmux.ScreenText();
  ExpectCursorOn(tmux, U"\u25baRetry\u25c4", 1, "Retry/Print/Quit opening");
  tmux.SendKeys("Tab");
  ExpectCursorOn(tmux, U"\u25baPrint\u25c4", 1, "Tab from Retry");
  tmux.SendKeys("Tab");
  ExpectCursorOn(tmux, U"\u25baQuit\u25c4", 1, "Tab from Print");
  tmux.SendKeys("Tab");
  ExpectCursorOn(tmux, U"\u25baRetry\u25c4", 1, "Tab from Quit");
  // Tab puts the focus on Print first, so that Left has a button to come back from.
  tmux.SendKeys("Tab");
  tmux.SendKeys("Left");
  ExpectCursorOn(tmux, U"\u25baRetry\u25c4", 1, "Left from Print");

  // Alt+P opens the dialog while the focus is on Retry, which is where it must be again after
  // Escape.
  tmux.SendKeys("M-p");
  ASSERT_TRUE(tmux.WaitFor("Print Target", 10000)) << tmux.ScreenText();
  ExpectCursorOn(tmux, U"(\u2022) LPT1", 1, "the print dialog opening");
  tmux.SendKeys("Tab");
  ExpectCursorOn(tmux, U"\u25baOK\u25c4", 1, "Tab to OK");
  tmux.SendKeys("Tab");
  ExpectCursorOn(tmux, U"\u25baCancel\u25c4", 1, "Tab to Cancel");
  tmux.SendKeys("Tab");
  ExpectCursorAt(tmux, 13, 67, "Tab to Copies");
  // The fourth Tab closes the ring: LPT group, OK, Cancel, Copies and round to the group.
  tmux.SendKeys("Tab");
  ExpectCursorOn(tmux, U"(\u2022) LPT1", 1, "Tab back to the LPT group");
  tmux.SendKeys("Escape");
  ExpectCursorOn(tmux, U"\u25baRetry\u25c4", 1, "the print dialog cancelled");
  tmux.SendKeys("Escape");
  // Any exit status but -1 passes: the cursor is the subject here, not the result of the order.
  EXPECT_NE(tmux.WaitForExit(), -1) << tmux.ScreenText();
}

}  // namespace
}  // namespace orderkit::e2e
