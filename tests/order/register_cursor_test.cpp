// The terminal cursor on the order form: on the field being typed into, on
// the button the user moved to, on the open card type list, on the box
// that asks over the form, and back.
#include <gtest/gtest.h>

#include <vector>

#include "forms/cursor_table.h"
#include "forms/runtime/keys.h"
#include "order/order_fixture.h"

namespace orderkit::order {
namespace {

using forms::AltKey;
namespace ct = forms::testing;
using testing::OrderFormTest;

// The form fills the 80 by 25 screen. First Name starts at column 15 of
// row 5, MI at 38, Last at 50; the card type list is on row 13 from column
// 45, the card number on row 15 from column 50; Order's caption is on row
// 22 from column 25, Cancel's from column 50.
TEST_F(OrderFormTest, TheCursorFollowsTheFocusAcrossTheForm) {
  ct::QueueCursorSteps(
      *rig_->screen, *rig_->runtime, "order form",
      {ct::Opens(5, 15, ' '),
       ct::Press("type A", 'A', 5, 16, ' '),
       ct::Press("type n", 'n', 5, 17, ' '),
       ct::Press("Tab", forms::kKeyTab, 5, 38, ' '),
       ct::Press("Shift+Tab", forms::kKeyBackTab, 5, 17, ' '),
       ct::Press("Home", forms::kKeyHome, 5, 15, 'A'),
       ct::Press("Shift+Tab from the first field", forms::kKeyBackTab, 22, 50, 'C'),
       ct::Press("Shift+Tab from Cancel", forms::kKeyBackTab, 22, 25, 'O'),
       ct::Press("Tab", forms::kKeyTab, 22, 50, 'C'),
       ct::Press("Left", forms::kKeyLeft, 22, 25, 'O'),
       ct::ClickAt("click in Last", 5, 52, 5, 50, ' '),
       ct::ClickAt("click the card type list", 13, 46, 14, 45, 'A'),
       ct::Press("Down in the open list", forms::kKeyDown, 15, 45, 'M'),
       ct::Press("Enter chooses and moves on", forms::kKeyEnter, 15, 50, ' '),
       ct::Press("type 4", '4', 15, 51, ' '),
       ct::Press("a refused letter", 'x', 15, 51, ' '),
       ct::Press("Alt+C asks", AltKey('c'), 16, 30, 'Y'),
       ct::Press("Tab in the question", forms::kKeyTab, 16, 48, 'N'),
       ct::Press("Enter on No", forms::kKeyEnter, 22, 50, 'C'),
       ct::Press("Alt+O with fields missing", AltKey('o'), 16, 40, 'O'),
       ct::Press("Enter: to the missing Last", forms::kKeyEnter, 5, 50, ' ')});
  // Cancel, and Yes.
  rig_->screen->PushKey(AltKey('c'));
  rig_->screen->PushKey(forms::kKeyEnter);
  form_->ShowModal();
  EXPECT_EQ(speaker_.alerts(), 3) << "the refused letter and the two cancel questions";
}

}  // namespace
}  // namespace orderkit::order
