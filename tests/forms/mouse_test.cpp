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
  MouseDriver* previous = nullptr;
  void SetUp() override {
    MouseState() = MouseFlags{};
    previous = SetMouseDriver(&driver);
  }
  void TearDown() override {
    SetMouseDriver(previous);
    MouseState() = MouseFlags{};
  }
};

TEST_F(MouseFixture, WithoutADriverNoCallIsMade) {
  driver.installed = false;
  MouseReset();
  MouseShow();
  MouseReset();
  EXPECT_EQ(driver.calls, 0);
  EXPECT_EQ(MouseState().MouseTested, -1);
  EXPECT_EQ(MouseState().MousePresent, 0);
}

TEST_F(MouseFixture, ADriverWithoutAMouseIsAskedOnce) {
  driver.reset_answer = 0;
  MouseReset();
  MouseShow();
  MouseReset();
  EXPECT_EQ(driver.calls, 1);
  EXPECT_EQ(MouseState().MousePresent, 0);
}

TEST_F(MouseFixture, AWorkingDriverGetsEveryCall) {
  MouseReset();
  MouseShow();
  MouseReset();
  MouseShow();
  EXPECT_EQ(driver.calls, 4);
  EXPECT_EQ(MouseState().MousePresent, -1);
  driver.installed = false;  // the test is made once per run
  MouseShow();
  EXPECT_EQ(driver.calls, 5);
}

TEST(TerminalMouse, ResetAndShowSwitchReportingOnAndScreenShowRedraws) {
  MouseState() = MouseFlags{};
  MemoryRig rig;
  Form f("WaitForm");
  f.Move(10, 2, 40, 10);
  f.SetCaption("Wait");
  f.Show();
  int invalidations = rig.screen->invalidations();
  rig.runtime->ScreenHide();
  MouseReset();
  MouseShow();
  rig.runtime->ScreenShow();
  EXPECT_EQ(rig.screen->mouse_enables(), 2);
  EXPECT_EQ(MouseState().MousePresent, -1);
  EXPECT_EQ(rig.screen->invalidations(), invalidations + 1);
  EXPECT_TRUE(rig.screen->Find(" Wait ", nullptr, nullptr));
  MouseState() = MouseFlags{};
}

TEST(TerminalMouse, ATerminalWithoutMouseReportingCountsAsNoDriver) {
  MouseState() = MouseFlags{};
  MemoryRig rig;
  rig.screen->set_mouse_supported(false);
  MouseReset();
  MouseShow();
  EXPECT_EQ(rig.screen->mouse_enables(), 0);
  EXPECT_EQ(MouseState().MouseTested, -1);
  EXPECT_EQ(MouseState().MousePresent, 0);
  MouseState() = MouseFlags{};
}

}  // namespace
}  // namespace orderkit::forms
