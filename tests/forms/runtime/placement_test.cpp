// Where forms stay when the screen changes size: a centred form is centred
// again, so one placed while the terminal was too small is whole once it is
// large enough; a form put somewhere by the code keeps that place.
#include <gtest/gtest.h>

#include <string>

#include "forms/runtime/cp437.h"
#include "forms/runtime/layout.h"
#include "forms/runtime/memory_screen.h"

namespace orderkit::forms {
namespace {

// The form's four border corners are where its place says they are.
void ExpectWhole(const MemoryScreen& screen, const Form& f) {
  const int right = f.Left() + f.Width() - 1, bottom = f.Top() + f.Height() - 1;
  ASSERT_GE(f.Left(), 0);
  ASSERT_GE(f.Top(), 0);
  ASSERT_LT(right, screen.Columns());
  ASSERT_LT(bottom, screen.Rows());
  EXPECT_EQ(screen.At(f.Top(), f.Left()).ch, cp437::kTopLeft);
  EXPECT_EQ(screen.At(f.Top(), right).ch, cp437::kTopRight);
  EXPECT_EQ(screen.At(bottom, f.Left()).ch, cp437::kBottomLeft);
  EXPECT_EQ(screen.At(bottom, right).ch, cp437::kBottomRight);
}

TEST(Placement, AFormCentredOnASmallScreenIsCentredAgainWhenItGrows) {
  struct Case {
    Centring rule;
    int row_offset, columns, rows;
    int small_left, small_top;  // on 70 x 20
    int left, top;              // on 100 x 30
  };
  for (const Case& c : {
           Case{Centring::kRounded, 0, 80, 25, -5, -2, 10, 2},    // 2.5 rounds to even
           Case{Centring::kTruncated, 0, 80, 25, -5, -2, 10, 2},  //
           Case{Centring::kRounded, 0, 51, 23, 10, -2, 24, 4},    // 24.5 to even, 3.5 to 4
           Case{Centring::kTruncated, 0, 51, 23, 9, -1, 24, 3},   // halves dropped
           Case{Centring::kTruncated, -2, 62, 12, 4, 2, 19, 7},   // two rows above the middle
           Case{Centring::kTruncated, -2, 62, 19, 4, 0, 19, 3},   // but never above row 0
       }) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + " offset " +
                 std::to_string(c.row_offset));
    MemoryRig rig(70, 20);
    Form f("Register");
    f.design = [&c](Form& form) { form.Move(0, 0, c.columns, c.rows); };
    f.on_load = [&c](Form& form) { form.CenterOnScreen(c.rule, c.row_offset); };
    f.SetCaption(" Order ");
    f.Show();
    EXPECT_EQ(f.Left(), c.small_left);
    EXPECT_EQ(f.Top(), c.small_top);
    EXPECT_TRUE(rig.screen->Find("at least 80 x 25", nullptr, nullptr));

    rig.screen->PushResize(100, 30);
    rig.runtime->DoEvents();
    EXPECT_EQ(f.Left(), c.left);
    EXPECT_EQ(f.Top(), c.top);
    EXPECT_TRUE(f.Centred());
    ExpectWhole(*rig.screen, f);
    EXPECT_TRUE(rig.screen->Find(" Order ", nullptr, nullptr));
  }
}

// A form loaded at full size looks the same after the window shrank and
// grew back, and a resize that keeps the size moves nothing, not even a
// centred form that grew by a row since it was centred.
TEST(Placement, ShrinkingAndGrowingBackGivesTheSameScreen) {
  MemoryRig rig(80, 25);
  Form order("Register");
  order.Move(0, 0, 80, 25);
  order.CenterOnScreen(Centring::kRounded);
  order.Add(ControlKind::kTextBox, "Text1", 0, 3, 12, 1, 20, "", 0);
  order.Show();
  Form wait("WaitForm");
  wait.Move(0, 0, 51, 22);
  wait.CenterOnScreen(Centring::kRounded);
  wait.SetHeight(23);  // as the trace window does
  wait.Show();
  ASSERT_EQ(wait.Top(), 2);
  const CellBuffer before = rig.screen->cells();

  rig.screen->PushResize(80, 25);
  rig.runtime->DoEvents();
  EXPECT_EQ(wait.Top(), 2) << "same size: nothing moves";
  EXPECT_TRUE(rig.screen->cells() == before);

  rig.screen->PushResize(60, 18);
  rig.runtime->DoEvents();
  EXPECT_TRUE(rig.screen->Find("at least 80 x 25", nullptr, nullptr));
  rig.screen->PushResize(80, 25);
  rig.runtime->DoEvents();
  EXPECT_EQ(order.Left(), 0);
  EXPECT_EQ(order.Top(), 0);
  EXPECT_EQ(wait.Left(), 14);
  EXPECT_EQ(wait.Top(), 1) << "centred again for the height it has now";
}

// A form the code moved keeps that place; a screen too small for it there
// shifts it only as far as needed, and it goes back when the screen grows.
TEST(Placement, AFormMovedByTheCodeKeepsItsPlaceWhileItFits) {
  MemoryRig rig(100, 30);
  Form f("F");
  f.CenterOnScreen(Centring::kRounded);
  f.Move(50, 10, 40, 10);
  EXPECT_FALSE(f.Centred());
  f.Show();

  rig.screen->PushResize(120, 40);
  rig.runtime->DoEvents();
  EXPECT_EQ(f.Left(), 50);
  EXPECT_EQ(f.Top(), 10);

  rig.screen->PushResize(80, 25);
  rig.runtime->DoEvents();
  EXPECT_EQ(f.Left(), 40) << "shifted left to end at the last column";
  EXPECT_EQ(f.Top(), 10);
  ExpectWhole(*rig.screen, f);

  rig.screen->PushResize(100, 30);
  rig.runtime->DoEvents();
  EXPECT_EQ(f.Left(), 50);
  EXPECT_EQ(f.Top(), 10);
}

// Loaded forms that are not shown move too, and a form loaded again after
// the screen changed is brought up to date even when it does not centre
// itself at load.
TEST(Placement, HiddenAndReloadedFormsFollowTheScreen) {
  MemoryRig rig(70, 20);
  Form hidden("Hidden");
  hidden.Move(0, 0, 40, 10);
  hidden.Load();
  hidden.CenterOnScreen(Centring::kTruncated);
  Form later("Later");
  later.Move(0, 0, 30, 10);
  later.Load();
  later.CenterOnScreen(Centring::kTruncated);
  later.Unload();

  rig.screen->PushResize(90, 30);
  rig.runtime->DoEvents();
  EXPECT_EQ(hidden.Left(), 25);
  EXPECT_EQ(hidden.Top(), 10);
  EXPECT_EQ(later.Left(), 20) << "not loaded: unchanged until it loads";
  later.Load();
  EXPECT_EQ(later.Left(), 30);
  EXPECT_EQ(later.Top(), 10);
}

}  // namespace
}  // namespace orderkit::forms
