// Drop-down lists, timers and the waiting entries of the event loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "forms/runtime/memory_screen.h"

namespace orderkit::forms {
namespace {

using K = ControlKind;

struct ListFixture : ::testing::Test {
  MemoryRig rig;
  Form form{"Register"};
  Control* combo = nullptr;
  Control* after = nullptr;
  int clicks = 0;
  void SetUp() override {
    form.Move(0, 0, 80, 25);
    combo = &form.Add(K::kComboBox, "Combo1", 0, 2, 7, 1, 31, "", 0);
    after = &form.Add(K::kTextBox, "Text1", 13, 4, 7, 1, 20, "", 1);
    for (const char* card : {"American Express", "MasterCard", "Visa"}) combo->AddItem(card);
    combo->on_click = [this](Control&) { ++clicks; };
    form.Show();
  }
  void Keys(std::initializer_list<int32_t> keys) {
    for (int32_t k : keys) rig.screen->PushKey(k);
    rig.runtime->DoEvents();
  }
};

TEST_F(ListFixture, StartsEmptyAndTextFollowsTheChosenEntry) {
  EXPECT_EQ(combo->ListIndex(), -1);
  EXPECT_EQ(combo->Text(), "");
  combo->SetText("Visa");
  EXPECT_EQ(combo->ListIndex(), 2);
  combo->SetText("Diners");
  EXPECT_EQ(combo->ListIndex(), -1) << "a drop-down list holds only its entries";
}

TEST_F(ListFixture, AltDownOpensArrowsMoveAndEnterChooses) {
  Keys({kKeyAltDown});
  EXPECT_TRUE(combo->DroppedDown());
  EXPECT_EQ(rig.screen->Text(4, 8, 16), "American Express");
  Keys({kKeyDown, kKeyEnter});
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->Text(), "MasterCard");
  EXPECT_EQ(clicks, 1);
  Keys({kKeyF4, kKeyDown, kKeyEsc});
  EXPECT_EQ(combo->Text(), "MasterCard") << "Esc closes without choosing";
  EXPECT_EQ(form.ActiveControl(), combo);
}

TEST_F(ListFixture, ALetterJumpsToTheNextEntryThatBeginsWithIt) {
  Keys({'v'});
  EXPECT_EQ(combo->Text(), "Visa");
  Keys({'M'});
  EXPECT_EQ(combo->Text(), "MasterCard");
  Keys({'q'});
  EXPECT_EQ(combo->Text(), "MasterCard");
}

TEST_F(ListFixture, AKeyPressHandlerSeesEnterAndCanMoveTheFocus) {
  combo->on_key_press = [this](Control&, int16_t& key) {
    if (key == kKeyEnter) after->SetFocus();
  };
  Keys({kKeyEnter});
  EXPECT_EQ(form.ActiveControl(), after);
}

// Enter that closes the open list reaches the list's key-press handler too,
// after the entry was chosen; Esc and the other closing keys do not.
TEST_F(ListFixture, EnterOnTheOpenListChoosesThenReachesTheHandler) {
  std::vector<std::string> seen;
  combo->on_key_press = [&](Control& c, int16_t& key) {
    seen.push_back(std::to_string(key) + ":" + c.Text());
    if (key == kKeyEnter) after->SetFocus();
  };
  Keys({kKeyAltDown, kKeyDown, kKeyEnter});
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->Text(), "MasterCard");
  EXPECT_EQ(seen, std::vector<std::string>{std::to_string(kKeyEnter) + ":MasterCard"});
  EXPECT_EQ(form.ActiveControl(), after);
  combo->SetFocus();
  seen.clear();
  Keys({kKeyAltDown, kKeyDown, kKeyEsc, kKeyF4, kKeyF4});
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(form.ActiveControl(), combo);
}

TEST_F(ListFixture, AClickOpensTheListAndAClickOnAnEntryChoosesIt) {
  rig.screen->PushClick(3, 10);
  rig.runtime->DoEvents();
  ASSERT_TRUE(combo->DroppedDown());
  rig.screen->PushClick(6, 12);  // the third entry
  rig.runtime->DoEvents();
  EXPECT_EQ(combo->Text(), "Visa");
  EXPECT_FALSE(combo->DroppedDown());
}

struct TimerFixture : ::testing::Test {
  MemoryRig rig;
  Form wait{"WaitForm"};
  Control* timer = nullptr;
  int ticks = 0;
  void SetUp() override {
    wait.Move(14, 2, 51, 22);
    wait.SetBorderStyle(BorderStyle::kDouble);
    timer = &wait.Add(K::kTimer, "Timer1", kNoIndex, 0, 0, 0, 0);
    timer->on_timer = [this](Control&) { ++ticks; };
    wait.Show();
    timer->SetInterval(55);
  }
};

TEST_F(TimerFixture, WaitEventsRunsTheTimerUntilTheDeadlineOnTheManualClock) {
  int64_t start = rig.clock.MonotonicMs();
  while (rig.clock.MonotonicMs() < start + 1000) rig.runtime->WaitEvents(start + 1000);
  EXPECT_EQ(ticks, 1000 / 55);
  EXPECT_EQ(rig.clock.MonotonicMs(), start + 1000) << "the idle wait stops at the deadline";
}

TEST_F(TimerFixture, IntervalZeroStopsTheTimer) {
  int64_t start = rig.clock.MonotonicMs();
  rig.runtime->WaitEvents(start + 200);
  rig.runtime->WaitEvents(start + 200);
  int before = ticks;
  EXPECT_GT(before, 0);
  timer->SetInterval(0);
  rig.runtime->WaitEvents(start + 5000);
  EXPECT_EQ(ticks, before);
  EXPECT_EQ(rig.clock.MonotonicMs(), start + 5000);
}

TEST_F(TimerFixture, TheTimerRunsUnderAModalBox) {
  Form box("MsgBoxYesNo");
  box.Move(20, 6, 40, 14);
  box.Add(K::kCommandButton, "IDYES", kNoIndex, 8, 14, 3, 13, "OK", 1);
  // No input: the box waits, and the wait window's timer ends it after
  // twenty ticks.
  timer->on_timer = [&](Control&) {
    if (++ticks == 20) box.Hide();
  };
  int64_t start = rig.clock.MonotonicMs();
  box.ShowModal();
  EXPECT_EQ(ticks, 20);
  EXPECT_EQ(rig.clock.MonotonicMs() - start, 20 * 55);
}

TEST_F(TimerFixture, ATimerHandlerThatWaitsIsNotEnteredAgain) {
  int depth = 0, max_depth = 0;
  timer->on_timer = [&](Control&) {
    ++ticks;
    max_depth = std::max(max_depth, ++depth);
    if (ticks == 1) {
      int64_t until = rig.clock.MonotonicMs() + 500;
      while (rig.clock.MonotonicMs() < until) rig.runtime->WaitEvents(until);
    }
    --depth;
  };
  int64_t start = rig.clock.MonotonicMs();
  rig.runtime->WaitEvents(start + 60);
  EXPECT_EQ(max_depth, 1);
}

TEST(Wake, AWakerEndsARealClockWaitFromAnotherThread) {
  platform::SystemClock clock;
  auto mem = std::make_unique<MemoryScreen>();
  Runtime rt(std::move(mem), clock);
  std::atomic<bool> woke{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    woke = true;
    rt.waker().Wake();
  });
  int64_t start = clock.MonotonicMs();
  rt.WaitEvents(start + 60000);
  int64_t waited = clock.MonotonicMs() - start;
  other.join();
  EXPECT_TRUE(woke);
  EXPECT_LT(waited, 30000) << "the wake-up, not the deadline, ended the wait";
}

TEST(Wake, AWaitWithoutDeadlineOnTheManualClockWaitsForTheWakeUp) {
  MemoryRig rig;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rig.runtime->waker().Wake();
  });
  int64_t start = rig.clock.MonotonicMs();
  rig.runtime->WaitEvents(kNoDeadline);
  other.join();
  EXPECT_EQ(rig.clock.MonotonicMs(), start) << "nothing moved the manual clock";
}

TEST(StuckScript, AModalFormWithoutInputOrTimersEndsTheTestWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        MemoryRig rig;
        Form box("MsgBoxYesNo");
        box.Move(20, 6, 40, 14);
        box.Add(K::kCommandButton, "IDYES", kNoIndex, 8, 14, 3, 13, "OK", 1);
        box.ShowModal();
      },
      "waiting for input that will never come \\(form MsgBoxYesNo");
}

TEST(StuckScript, TheIdleHandlerMaySupplyTheMissingInput) {
  MemoryRig rig;
  Form box("MsgBoxYesNo");
  box.Move(20, 6, 40, 14);
  Control& ok = box.Add(K::kCommandButton, "IDYES", kNoIndex, 8, 14, 3, 13, "OK", 1);
  ok.on_click = [&](Control&) { box.Hide(); };
  int calls = 0;
  rig.screen->SetIdleHandler([&] {
    ++calls;
    rig.screen->PushKey(kKeyEnter);
  });
  box.ShowModal();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(box.Visible());
}

TEST(Wake, ARealClockWaitEndsAtItsDeadline) {
  platform::SystemClock clock;
  Runtime rt(std::make_unique<MemoryScreen>(), clock);
  int64_t start = clock.MonotonicMs();
  rt.WaitEvents(start + 30);
  EXPECT_GE(clock.MonotonicMs(), start + 30);
}

}  // namespace
}  // namespace orderkit::forms
