#include "forms/wait_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/state.h"
#include "forms/colors.h"
#include "forms/confirm_cancel.h"
#include "forms/dialogs.h"
#include "forms/recording_wait_host.h"
#include "forms/runtime/memory_screen.h"
#include "forms/runtime/runtime.h"
#include "support/recording_speaker.h"
#include "support/temp_dir.h"

namespace orderkit::forms {
namespace {

class WaitFormTest : public orderkit::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Put("SLIDE.INF", ":MD,2\r\n#0,1\r\n0,0,first slide\r\n#1,1\r\n0,0,Tom & Jerry\r\n\r\n");
    form().SetTraceLayout(false);
  }
  void TearDown() override {
    form().Unload();
    form().SetTraceLayout(false);
    TempDirTest::TearDown();
  }
  WaitForm& form() { return wait_; }
  // Lets the event loop run for `ms` of virtual time.
  void RunFor(int64_t ms) {
    const int64_t end = rig.clock.MonotonicMs() + ms;
    while (rig.clock.MonotonicMs() < end) rig.runtime->WaitEvents(end);
  }
  // What each tick ran, in order, each poll noting the first slide line.
  std::vector<std::string>& CountTicks() {
    host_.poll_note = [this] { return form().Ctl("Slide", 0).Caption(); };
    return host_.calls;
  }

  MemoryRig rig;
  ProgramState state;
  Mouse mouse;
  orderkit::testing::RecordingSpeaker speaker;
  Dialogs dialogs{speaker};
  testing::RecordingWaitHost host_;
  WaitForm wait_{state, dialogs, host_};
};

TEST_F(WaitFormTest, LoadLaysOutTheWindow) {
  ScreenSettings scheme = rig.runtime->screen_settings();
  scheme.dialog_back = 3;
  rig.runtime->SetScreenSettings(scheme);
  form().Load();
  EXPECT_EQ(form().Width(), 51);
  EXPECT_EQ(form().Height(), 22);
  EXPECT_EQ(form().Left(), 14);  // (80 - 51) / 2 = 14.5, halves to even
  EXPECT_EQ(form().Top(), 2);    // (25 - 22) / 2 = 1.5
  EXPECT_EQ(form().Caption(), " Ostrel Virus Scan ");
  EXPECT_EQ(form().Tag(), "WAIT");
  EXPECT_EQ(form().GetBorderStyle(), BorderStyle::kDouble);
  EXPECT_EQ(form().Ctl("Timer1").Interval(), 55);
  EXPECT_EQ(form().Ctl("Label1", 2).Caption(), "CD  OH  RD  SD  TR  MR");
  EXPECT_FALSE(form().Ctl("Label1", 1).Visible());
  EXPECT_EQ(form().Ctl("Label1", 1).Caption(), "<<MODEM DUMP>>");
  EXPECT_EQ(form().Ctl("Label1", 0).Container(), form().Find("Frame1", 1));
  for (int16_t i = 0; i < 6; ++i) {
    EXPECT_EQ(form().Ctl("Lights", i).ForeColor(), 0) << i;
    EXPECT_EQ(form().Ctl("Lights", i).BackColor(), 0) << i;
  }
  for (int16_t i = 0; i < kSlideLines; ++i) EXPECT_EQ(form().Ctl("Slide", i).BackColor(), 3) << i;
  Control& cancel = form().Ctl("IDCANCEL");
  EXPECT_TRUE(cancel.Cancel());
  EXPECT_EQ(cancel.BackColor(), 3);
  EXPECT_EQ(cancel.Caption(), "&Cancel");
  EXPECT_EQ(form().NextInTabOrder(nullptr), &cancel);  // the only control that takes the focus
  EXPECT_EQ(form().NextInTabOrder(&cancel), nullptr);
}

TEST_F(WaitFormTest, TraceLayoutIsOneRowTallerAndShowsBothTraceRows) {
  form().SetTraceLayout(true);
  form().Show();
  EXPECT_EQ(form().Height(), 23);
  EXPECT_EQ(form().Top(), 1);
  Control& trace = form().Ctl("Label1", 1);
  trace.SetVisible(true);
  trace.SetCaption(std::string(50, 'a') + std::string(50, 'b'));
  rig.runtime->Refresh();
  const int second_row = form().Top() + 1 + 19 + 1;  // border, design row, its second row
  EXPECT_EQ(rig.screen->Text(second_row, form().Left() + 1, 10), std::string(10, 'b'));
}

// The dump is the last 100 characters of what came in, and its CR and LF
// stand as " \\r" and " \\n": full of spaces. Its two rows show every one
// of them, the newest at the end of the second row.
TEST_F(WaitFormTest, TraceDumpWithSpacesShowsItsNewestCharacters) {
  form().SetTraceLayout(true);
  form().Show();
  std::string dump = " \\r \\nOK \\r \\nATDT,18005551234 \\rATDT,18005551234 \\r \\nBUSY \\r \\n";
  while (dump.size() < 100) dump = "x " + dump;
  dump = dump.substr(dump.size() - 100);
  ASSERT_EQ(dump.size(), 100u);
  form().ShowTrace(dump);
  rig.runtime->Refresh();
  const int first_row = form().Top() + 1 + 19;  // border, then the design row
  const int col = form().Left() + 1;
  EXPECT_EQ(rig.screen->Text(first_row, col, 50) + rig.screen->Text(first_row + 1, col, 50), dump);
  EXPECT_EQ(rig.screen->Text(first_row + 1, col + 40, 10), "BUSY \\r \\n");
}

TEST_F(WaitFormTest, TicksDoNothingBeforeWaitShown) {
  std::vector<std::string>& calls = CountTicks();
  form().Show();
  RunFor(2000);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(form().Ctl("Slide", 0).Caption(), "");
  ASSERT_NE(form().Slides(), nullptr);
  EXPECT_EQ(form().Slides()->SlideSection(), "");  // the show has not been stepped

  state.WaitShown = kTrue;
  RunFor(1000);
  // 18 or so ticks a second, each lights first, then PollReceive, then the slide.
  ASSERT_GE(calls.size(), 2u * 17);
  ASSERT_LE(calls.size(), 2u * 19);
  for (size_t i = 0; i < calls.size(); i += 2) {
    EXPECT_EQ(calls[i], "lights") << i;
    EXPECT_EQ(calls[i + 1].substr(0, 5), "poll:") << i;
  }
  EXPECT_EQ(calls[1], "poll:");  // the first slide comes after the first poll
  EXPECT_EQ(calls[3], "poll:first slide");
  EXPECT_EQ(form().Ctl("Slide", 0).Caption(), "first slide");
}

TEST_F(WaitFormTest, SlideTextStatusAndDumpShowAmpersandsAsTyped) {
  form().SetTraceLayout(true);
  form().Show();
  state.WaitShown = kTrue;
  RunFor(1200);  // slide 0 lasts one second
  EXPECT_EQ(form().Slides()->SlideIndex(), 2);
  form().Ctl("Label1", 0).SetCaption("Sending AT&FX4L3 ");
  form().Ctl("Label1", 1).SetVisible(true).SetCaption("AT&F \\r OK");
  rig.runtime->Refresh();
  int row = 0, col = 0;
  EXPECT_TRUE(rig.screen->Find("Tom & Jerry", &row, &col));
  EXPECT_TRUE(rig.screen->Find("Sending AT&FX4L3", &row, &col));
  EXPECT_TRUE(rig.screen->Find("AT&F \\r OK", &row, &col));
}

TEST_F(WaitFormTest, StopTimerEndsTheTicks) {
  std::vector<std::string>& calls = CountTicks();
  state.WaitShown = kTrue;
  form().Show();
  RunFor(500);
  ASSERT_FALSE(calls.empty());
  form().StopTimer();
  calls.clear();
  RunFor(2000);
  EXPECT_TRUE(calls.empty());
}

TEST_F(WaitFormTest, EscAndClickAskTheCancelQuestionOnceWithTheTag) {
  struct Case {
    std::string tag;
    bool press_esc;
    bool answer;
    int16_t cancel_after;
  };
  const std::vector<Case> cases = {
      {"WAIT", true, true, kTrue},
      {"MD", true, false, kFalse},
      {"MD", false, true, kTrue},
  };
  for (const auto& c : cases) {
    state.CancelRequested = kFalse;
    host_.calls.clear();
    host_.answer = c.answer;
    form().Show();
    form().SetTag(c.tag);
    if (c.press_esc) {
      rig.screen->PushKey(kKeyEsc);
    } else {
      rig.screen->PushClick(form().Top() + 1 + 15, form().Left() + 1 + 40);  // on IDCANCEL
    }
    RunFor(100);
    const std::string what = c.tag + (c.press_esc ? " esc" : " click");
    EXPECT_EQ(host_.calls, std::vector<std::string>{"cancel:" + c.tag}) << what;
    EXPECT_EQ(state.CancelRequested, c.cancel_after) << what;
    EXPECT_TRUE(form().Visible()) << what;  // Cancel never closes the window
  }
}

TEST_F(WaitFormTest, CancelAsksTheRealQuestionAndNoClearsTheFlag) {
  host_.ask = [this](const std::string& tag) { return ConfirmCancel(tag, state, mouse, dialogs); };
  form().Show();
  form().SetTag("MD");
  state.CancelRequested = kTrue;
  std::string text, title;
  rig.screen->PushKey(kKeyEsc);
  rig.screen->PushCall([&] {
    Form& box = dialogs.MsgBoxYesNo();
    text = box.Ctl("Label1", 0).Caption();
    title = box.Caption();
  });
  rig.screen->PushKey(AltKey('n'));
  RunFor(100);
  EXPECT_EQ(text, "Are you sure you want to cancel?");
  EXPECT_EQ(title, "Cancel Communications");
  EXPECT_EQ(state.CancelRequested, kFalse);

  rig.screen->PushKey(kKeyEsc);
  rig.screen->PushKey(AltKey('y'));
  RunFor(100);
  EXPECT_EQ(state.CancelRequested, kTrue);
}

TEST_F(WaitFormTest, MissingSlideFileIsToldOnceFromTheTick) {
  std::remove("SLIDE.INF");
  int boxes = 0;
  std::string text;
  // Every tick queues a look at the screen; a message box up then gets its answer.
  auto answer = [&] {
    if (!dialogs.MsgBoxYesNo().Visible()) return;
    ++boxes;
    text = dialogs.MsgBoxYesNo().Ctl("Label1", 0).Caption();
    rig.screen->PushKey(kKeyEnter);
  };
  host_.at_lights = [&] { rig.screen->PushCall(answer); };
  state.WaitShown = kTrue;
  form().Show();
  RunFor(3000);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(text, "Failed to open Slide.Inf.");
  EXPECT_TRUE(form().Slides()->SlidesOff());
}

// The line I/O writes the window only through its wait display: the status
// line is Label1(0), the lights the colours of Lights(0..5), the trace area
// Label1(1) (hidden until first shown, 50 x 2 characters).
TEST_F(WaitFormTest, IsTheWaitDisplayOfStatusLightsAndTrace) {
  form().Load();
  WaitDisplay& display = form();
  display.SetStatusLine("Checking port 2");
  EXPECT_EQ(form().Ctl("Label1", 0).Caption(), "Checking port 2");
  display.SetLight(1, true);
  display.SetLight(5, true);
  display.SetLight(5, false);
  std::string lights;
  for (int16_t i = 0; i < 6; ++i)
    lights += std::to_string(form().Ctl("Lights", i).BackColor()) + " ";
  EXPECT_EQ(lights, "0 12 0 0 0 0 ");
  EXPECT_EQ(display.TraceText(), "<<MODEM DUMP>>");
  EXPECT_EQ(display.TraceCells(), 100u);
  EXPECT_FALSE(form().Ctl("Label1", 1).Visible());
  display.ShowTrace("OK \\r");
  EXPECT_TRUE(form().Ctl("Label1", 1).Visible());
  EXPECT_EQ(form().Ctl("Label1", 1).Caption(), "OK \\r");
}

// The search names its slide set before the window is up: the window's
// first step once loaded starts that set, not the default one.
TEST_F(WaitFormTest, RemembersASlideSectionNamedBeforeItLoads) {
  Put("SLIDE.INF", ":MD,1\r\n#0,1\r\nmd\r\n:ORDER,1\r\n#0,1\r\norder\r\n\r\n");
  form().SlideShowStep("ORDER");
  form().Load();
  form().SlideShowStep("");
  EXPECT_EQ(form().Ctl("Slide", 0).Caption(), "order");
  EXPECT_EQ(form().Slides()->SlideSection(), "ORDER");
}

// A slide shown again as it was (a set of one slide, every second) leaves
// the frame alone; a slide that differs still reaches the screen whole,
// its unused lines blanked.
TEST_F(WaitFormTest, ASlideShownAgainUnchangedCostsNoRepaint) {
  Put("SLIDE.INF", ":MD,1\r\n#0,1\r\n0,0,same slide\r\n\r\n");
  form().Show();
  state.WaitShown = kTrue;
  RunFor(200);
  int row = 0, col = 0;
  ASSERT_TRUE(rig.screen->Find("same slide", &row, &col));
  const int presents = rig.screen->presents();
  RunFor(3000);
  EXPECT_GE(form().Slides()->SlideIndex(), 1);  // it was shown again
  EXPECT_EQ(rig.screen->presents(), presents);
  EXPECT_TRUE(rig.screen->Find("same slide", &row, &col));

  Put("SLIDE.INF",
      ":MD,2\r\n#0,1\r\n0,0,line one\r\n0,0,line two\r\n#1,1\r\n0,0,line three\r\n\r\n");
  form().SlideShowStep("MD");
  RunFor(55);
  EXPECT_TRUE(rig.screen->Find("line one", &row, &col));
  EXPECT_TRUE(rig.screen->Find("line two", &row, &col));
  RunFor(1100);
  EXPECT_TRUE(rig.screen->Find("line three", &row, &col));
  EXPECT_FALSE(rig.screen->Find("line two", &row, &col));
  EXPECT_EQ(form().Ctl("Slide", 1).Caption(), " ");
}

}  // namespace
}  // namespace orderkit::forms
