// The mouse guard: one presence test, then calls reach the driver or not.
#include "forms/mouse.h"

#include <gtest/gtest.h>

#include "forms/runtime/memory_screen.h"

namespace orderkit::forms {
namespace {

struct FakeDriver : MouseDriver {
  bool installed = true;
  int16_t reset_answer = -1;
  int calls = 0;
  bool Installed() override { return installed; }
  void Call(int16_t& ax, int16_t&, int16_t&, int16_t&) override {
    ++calls;
    if (ax == 0) ax = reset_answer;
  }
};

struct MouseFixture : ::testing::Test {
  FakeDriver driver;
  Mouse mouse{&driver};
};

TEST_F(MouseFixture, WithoutADriverNoCallIsMade) {
  driver.installed = false;
  mouse.MouseReset();
  mouse.MouseShow();
  mouse.MouseReset();
  EXPECT_EQ(driver.calls, 0);
  EXPECT_EQ(mouse.Flags().MouseTested, -1);
  EXPECT_EQ(mouse.Flags().MousePresent, 0);
}

TEST_F(MouseFixture, ADriverWithoutAMouseIsAskedOnce) {
  driver.reset_answer = 0;
  mouse.MouseReset();
  mouse.MouseShow();
  mouse.MouseReset();
  EXPECT_EQ(driver.calls, 1);
  EXPECT_EQ(mouse.Flags().MousePresent, 0);
}

TEST_F(MouseFixture, AWorkingDriverGetsEveryCall) {
  mouse.MouseReset();
  mouse.MouseShow();
  mouse.MouseReset();
  mouse.MouseShow();
  EXPECT_EQ(driver.calls, 4);
  EXPECT_EQ(mouse.Flags().MousePresent, -1);
  driver.installed = false;  // the test is made once per run
  mouse.MouseShow();
  EXPECT_EQ(driver.calls, 5);
}

TEST(TerminalMouse, ResetAndShowSwitchReportingOnAndScreenShowRedraws) {
  MemoryRig rig;
  Mouse mouse;
  Form f("WaitForm");
  f.Move(10, 2, 40, 10);
  f.SetCaption("Wait");
  f.Show();
  int invalidations = rig.screen->invalidations();
  rig.runtime->ScreenHide();
  mouse.MouseReset();
  mouse.MouseShow();
  rig.runtime->ScreenShow();
  EXPECT_EQ(rig.screen->mouse_enables(), 2);
  EXPECT_EQ(mouse.Flags().MousePresent, -1);
  EXPECT_EQ(rig.screen->invalidations(), invalidations + 1);
  EXPECT_TRUE(rig.screen->Find(" Wait ", nullptr, nullptr));
}

TEST(TerminalMouse, ATerminalWithoutMouseReportingCountsAsNoDriver) {
  MemoryRig rig;
  Mouse mouse;
  rig.screen->set_mouse_supported(false);
  mouse.MouseReset();
  mouse.MouseShow();
  EXPECT_EQ(rig.screen->mouse_enables(), 0);
  EXPECT_EQ(mouse.Flags().MouseTested, -1);
  EXPECT_EQ(mouse.Flags().MousePresent, 0);
}

}  // namespace
}  // namespace orderkit::forms
