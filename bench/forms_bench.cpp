// The forms run time: CPU of an idle wait with the wait window's 55 ms
// timer, a full 80 x 25 redraw, and one keystroke in a text box.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>

#include "forms/runtime/memory_screen.h"
#include "forms/runtime/runtime.h"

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

}  // namespace

BENCHMARK_MAIN();
