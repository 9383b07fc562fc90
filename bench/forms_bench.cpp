// The forms run time: CPU of an idle wait with the wait window's 55 ms
// timer, a full 80 x 25 redraw, one keystroke in a text box, and the slide
// show's tick while the wanted slide is missing from a large SLIDE.INF.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "forms/runtime/memory_screen.h"
#include "forms/runtime/runtime.h"
#include "forms/slide_show.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

using namespace orderkit;
using forms::ControlKind;

double CpuSeconds() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A form shaped like the order form: frames, 22 labels, 16 text boxes, a
// list and two buttons.
void BuildRegister(forms::Form& f) {
  f.Move(0, 0, 80, 25);
  f.SetCaption(" Ostrel Virus Scan ");
  for (int16_t i = 0; i < 3; ++i) {
    f.Add(ControlKind::kLabel, "Label1", i, i, 0, 1, 78, "Thank you for ordering.")
        .SetAlignment(forms::Alignment::kCenter);
  }
  forms::Control& frame = f.Add(ControlKind::kFrame, "Frame1", 0, 3, 0, 17, 78);
  for (int16_t i = 0; i < 16; ++i) {
    int row = (i % 8) * 2, col = i < 8 ? 0 : 38;
    f.Add(ControlKind::kLabel, "Label1", static_cast<int16_t>(3 + i), row, col + 1, 1, 11,
          "Field:", -1, &frame)
        .SetAlignment(forms::Alignment::kRight);
    f.Add(ControlKind::kTextBox, "Text1", i, row, col + 13, 1, 20, "", i, &frame)
        .SetBorderStyle(forms::BorderStyle::kNone)
        .SetText("Some text");
  }
  f.Add(ControlKind::kComboBox, "Combo1", 0, 16, 13, 1, 31, "", 16, &frame).AddItem("Visa");
  f.Add(ControlKind::kCommandButton, "IDOK", forms::kNoIndex, 20, 20, 3, 13, "&Order", 17);
  f.Add(ControlKind::kCommandButton, "IDCANCEL", forms::kNoIndex, 20, 46, 3, 13, "&Cancel", 18);
}

void BM_IdleWaitWithTimerCpu(benchmark::State& state) {
  platform::SystemClock clock;
  forms::Runtime rt(std::make_unique<forms::MemoryScreen>(), clock);
  forms::Form wait("WaitForm");
  wait.Move(14, 2, 51, 22);
  forms::Control& light = wait.Add(ControlKind::kLabel, "Lights", 0, 13, 4, 1, 2);
  forms::Control& timer = wait.Add(ControlKind::kTimer, "Timer1", forms::kNoIndex, 0, 0, 0, 0);
  int ticks = 0;
  timer.on_timer = [&](forms::Control&) { light.SetBackColor(++ticks % 2 ? 12 : 0); };
  wait.Show();
  timer.SetInterval(55);
  const int64_t kIdleMs = 10000;
  for (auto _ : state) {
    ticks = 0;
    double cpu0 = CpuSeconds();
    int64_t start = clock.MonotonicMs();
    while (clock.MonotonicMs() < start + kIdleMs) rt.WaitEvents(start + kIdleMs);
    double cpu = CpuSeconds() - cpu0;
    double wall = (clock.MonotonicMs() - start) / 1000.0;
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["ticks"] = ticks;
  }
}
BENCHMARK(BM_IdleWaitWithTimerCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullRedraw80x25(benchmark::State& state) {
  forms::MemoryRig rig;
  forms::Form f("Register");
  BuildRegister(f);
  f.Show();
  for (auto _ : state) {
    rig.runtime->ClearScreen();
    benchmark::DoNotOptimize(rig.screen->At(10, 10));
  }
}
BENCHMARK(BM_FullRedraw80x25)->Unit(benchmark::kMicrosecond);

void BM_TextBoxKeystroke(benchmark::State& state) {
  forms::MemoryRig rig;
  forms::Form f("Register");
  BuildRegister(f);
  f.Show();
  bool type = true;
  for (auto _ : state) {
    rig.screen->PushKey(type ? int32_t{'x'} : int32_t{forms::kKeyBackspace});
    type = !type;
    rig.runtime->DoEvents();
  }
  benchmark::DoNotOptimize(f.Ctl("Text1", 0).Text());
}
BENCHMARK(BM_TextBoxKeystroke)->Unit(benchmark::kMicrosecond);

// What a waiting loop pays for letting events run when nothing is pending.
void BM_DoEventsWithNothingPending(benchmark::State& state) {
  forms::MemoryRig rig;
  forms::Form f("Register");
  BuildRegister(f);
  f.Show();
  for (auto _ : state) rig.runtime->DoEvents();
}
BENCHMARK(BM_DoEventsWithNothingPending)->Unit(benchmark::kMicrosecond);

struct NoDisplay : forms::SlideDisplay {
  void SetSlideText(int, const std::string&) override {}
  void SetSlideColor(int, int) override {}
};

// SLIDE.INF of state.range(0) MiB that lacks the section shown: every tick
// of the wait window asks for the slide again. Reported as the share of one
// core that 18.2 ticks a second cost.
void BM_SlideShowTickOnAMissingSlide(benchmark::State& state) {
  const auto old = std::filesystem::current_path();
  char tmpl[] = "/tmp/orderkit-slidebench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  std::filesystem::current_path(tmpl);
  std::string file = ":MD,1\r\n#0,5\r\n";
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  while (file.size() < size) file += "0,0,a line of some slide that is not the one wanted\r\n";
  file += "\r\n";
  static_cast<void>(platform::ReplaceFile("SLIDE.INF", file, 0644));
  platform::ManualClock clock;
  NoDisplay display;
  forms::SlideShow show(clock, display, [](const std::string&) {});
  show.SlideShowStep("ORDER");
  int64_t ticks = 0;
  const double cpu0 = CpuSeconds();
  for (auto _ : state) {
    clock.Advance(55);
    show.SlideShowStep("");
    ++ticks;
  }
  const double per_tick = (CpuSeconds() - cpu0) / static_cast<double>(ticks);
  state.counters["cpu_percent_of_core"] = 100.0 * per_tick * 18.2;
  std::filesystem::current_path(old);
  std::filesystem::remove_all(tmpl);
}
BENCHMARK(BM_SlideShowTickOnAMissingSlide)->Arg(1)->Arg(5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
