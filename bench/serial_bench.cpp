// The serial service on a real pseudo-terminal: bulk throughput both ways,
// the round trip of one byte through the I/O thread, and what waiting
// costs: the I/O thread while idle, and a 30-second SendAndWait on a
// silent line with the wait window's timer ticking in the forms run time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/state.h"
#include "forms/runtime/form.h"
#include "forms/runtime/memory_screen.h"
#include "forms/runtime/runtime.h"
#include "modem/line_io.h"
#include "serial/com_service.h"
#include "serial/tty/termios_device.h"
#include "support/pty_pair.h"
#include "tests/support/port_table.h"

namespace {

using namespace orderkit;

struct PtyLine {
  PtyLine() {
    if (!pty.ok()) return;
    master = pty.master();
    const std::string p = pty.path();
    com = std::make_unique<serial::ComService>(
        std::make_unique<serial::TermiosDeviceFactory>(orderkit::testing::AllPorts(p)), clock);
    int16_t st = 0;
    com->ComOpen(1, -1152, 0, 1, 8, st);
    ok = st == 0;
  }
  ~PtyLine() { com.reset(); }

  orderkit::testing::PtyPair pty;
  platform::SystemClock clock;
  int master = -1;
  std::unique_ptr<serial::ComService> com;
  bool ok = false;
};

double CpuSeconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The backend keeps a pseudo-terminal to the port's speed, as a real port
// would (the transmit queue is the only buffer): at 115200 bit/s expect
// 11.5 KB/s, and little CPU.
void BM_PtyWriteThroughput(benchmark::State& state) {
  PtyLine line;
  if (!line.ok) return state.SkipWithError("no pty");
  const std::string chunk(4096, 'w');
  constexpr size_t kBytes = 64 << 10;
  char buf[65536];
  for (auto _ : state) {
    size_t queued = 0, got = 0;
    while (got < kBytes) {
      bool full = queued >= kBytes;
      if (!full) {
        int16_t st = 0;
        line.com->ComWrite(1, chunk, st);
        if (st == 0) queued += chunk.size();
        full = st != 0;
      }
      pollfd p{line.master, POLLIN, 0};
      ::poll(&p, 1, full ? 100 : 0);
      const ssize_t n = ::read(line.master, buf, sizeof buf);
      if (n > 0) got += static_cast<size_t>(n);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_PtyWriteThroughput)->Unit(benchmark::kMillisecond);

void BM_PtyReadThroughput(benchmark::State& state) {
  PtyLine line;
  if (!line.ok) return state.SkipWithError("no pty");
  const std::string chunk(4096, 'r');
  constexpr size_t kBytes = 1 << 20;
  // A pty writer is faster than any line: what overflows the receive
  // queue is dropped and counted, as on a real port.
  int64_t got_total = 0;
  for (auto _ : state) {
    size_t sent = 0, got = 0;
    const int64_t dropped_before = line.com->RxOverruns();
    while (got + static_cast<size_t>(line.com->RxOverruns() - dropped_before) < kBytes) {
      if (sent < kBytes) {
        const ssize_t n = ::write(line.master, chunk.data(), chunk.size());
        if (n > 0) sent += static_cast<size_t>(n);
      }
      line.com->WaitRxCount(1, 1, line.clock.MonotonicMs() + 100);
      int16_t st = 0;
      for (;;) {
        const std::string part = line.com->ComRead(1, 1024, st);
        if (part.empty()) break;
        got += part.size();
      }
    }
    got_total += static_cast<int64_t>(got);
  }
  state.SetBytesProcessed(got_total);
  state.counters["dropped_pct"] =
      100.0 * static_cast<double>(line.com->RxOverruns()) / (state.iterations() * kBytes);
}
BENCHMARK(BM_PtyReadThroughput)->Unit(benchmark::kMillisecond);

void BM_PtyRoundTripOneByte(benchmark::State& state) {
  PtyLine line;
  if (!line.ok) return state.SkipWithError("no pty");
  for (auto _ : state) {
    int16_t st = 0;
    line.com->ComWrite(1, "x", st);
    pollfd p{line.master, POLLIN, 0};
    char c = 0;
    while (::read(line.master, &c, 1) != 1) ::poll(&p, 1, 100);
    while (::write(line.master, &c, 1) != 1) {
    }
    line.com->WaitRxCount(1, 1, line.clock.MonotonicMs() + 1000);
    benchmark::DoNotOptimize(line.com->ComRead(1, 1, st));
  }
}
BENCHMARK(BM_PtyRoundTripOneByte)->Unit(benchmark::kMicrosecond);

// CPU the process uses per second while a port is open and nothing moves.
void BM_IdleIoThreadCpu(benchmark::State& state) {
  PtyLine line;
  if (!line.ok) return state.SkipWithError("no pty");
  double cpu = 0;
  for (auto _ : state) {
    const double before = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    cpu = CpuSeconds() - before;
  }
  state.counters["cpu_pct_of_core"] = cpu / 2.0 * 100.0;
}
BENCHMARK(BM_IdleIoThreadCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// A silent modem: SendAndWait waits its full 30 s while the wait window's
// timer updates the lights and polls every 55 ms.
void BM_SilentSendAndWait30sCpu(benchmark::State& state) {
  PtyLine line;
  if (!line.ok) return state.SkipWithError("no pty");
  forms::Runtime rt(std::make_unique<forms::MemoryScreen>(80, 25), line.clock);
  line.com->SetWaker(&rt.waker());
  ProgramState program;
  modem::LineIo io(*line.com, rt, line.clock, program);
  forms::Form wait("WaitForm");
  int ticks = 0;
  wait.design = [&](forms::Form& f) {
    f.Move(14, 1, 51, 22);
    for (int16_t i = 0; i < 6; ++i)
      f.Add(forms::ControlKind::kLabel, "Lights", i, 14, 4 + 4 * i, 1, 2);
    f.Add(forms::ControlKind::kLabel, "Label1", 0, 18, 1, 1, 47);
    f.Add(forms::ControlKind::kTimer, "Timer1", forms::kNoIndex, 0, 0, 0, 0).SetInterval(55);
    f.Ctl("Timer1").on_timer = [&](forms::Control&) {
      ++ticks;
      io.UpdateLights();
      io.PollReceive();
    };
  };
  wait.Show();
  program.CommPort = 1;
  double cpu = 0;
  for (auto _ : state) {
    const double before = CpuSeconds();
    benchmark::DoNotOptimize(io.SendAndWait("AT\r", {"OK"}, 1, 30, 0));
    cpu = CpuSeconds() - before;
  }
  state.counters["cpu_pct_of_core"] = cpu / 30.0 * 100.0;
  state.counters["timer_ticks"] = ticks;
  line.com->SetWaker(nullptr);
}
BENCHMARK(BM_SilentSendAndWait30sCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
