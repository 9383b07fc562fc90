// The product's own upload path against zsend, both sending to rz over the
// same kind of relay paced to 115200 bit/s:
//  - "product": the order call's upload as the program runs it: the serial
//    port service, the line I/O, the session's SendFile with its status
//    hook, and the forms run time's event loop (on an in-memory screen)
//    with the wait window shown, its 55 ms timer running the lights and the
//    receive poll; the bench runs itself as the child that does this;
//  - "zsend": the ZMODEM sender alone (build/zsend), the same bytes.
// CPU per MiB (user + system, every thread of the child) and wake-ups per
// MiB (voluntary context switches, every thread), medians of runs taken in
// turn. Then the program's start-up: `orderkit --version` (it exits before
// the terminal is taken), CPU per run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/state.h"
#include "forms/dialogs.h"
#include "forms/runtime/memory_screen.h"
#include "forms/runtime/runtime.h"
#include "forms/wait_form.h"
#include "modem/line_io.h"
#include "platform/clock.h"
#include "platform/speaker.h"
#include "serial/com_service.h"
#include "serial/ports/port_device_factory.h"
#include "session/session.h"
#include "tests/support/port_table.h"
#include "tests/zmodem/pty_link.h"

namespace {

using namespace orderkit;
namespace t = orderkit::zmodem::testing;

constexpr size_t kFileBytes = 512u << 10;
constexpr int64_t kLineBytesPerSecond = 11520;
constexpr int16_t kSpeedCode = -1152;  // 115200 bit/s

// The wait window's ticks run the line's lights and receive poll, as the
// program's do; nobody presses Cancel.
class LineTicks final : public forms::WaitFormHost {
 public:
  explicit LineTicks(modem::LineIo& line) : line_(line) {}
  void UpdateLights() override { line_.UpdateLights(); }
  void PollReceive() override { line_.PollReceive(); }
  bool ConfirmCancel(const std::string&) override { return false; }

 private:
  modem::LineIo& line_;
};

class QuietSpeaker final : public platform::Speaker {
 public:
  void Tone(int, int) override {}
};

// The call's screen side for the upload alone: slides in the wait window,
// messages on standard error, Quit at any box.
class QuietCallScreen final : public modem::CallScreen, public session::TelephoneSetup {
 public:
  explicit QuietCallScreen(forms::WaitForm& wait) : wait_(wait) {}
  void Message(const std::string& m) override { std::fprintf(stderr, "message: %s\n", m.c_str()); }
  int16_t AskRetryPrintQuit(const std::string&) override { return 2; }
  bool PrintOrderForm() override { return false; }
  void SlideShowStep(const std::string& s) override { wait_.SlideShowStep(s); }
  void SetWaitTag(const std::string&) override {}
  void ShowWaitWindow() override {}
  void RefreshMouse() override {}
  TelephoneSettings ShowTelephoneSetup(const TelephoneSettings& shown) override { return shown; }

 private:
  forms::WaitForm& wait_;
};

// The child: uploads FILE on DEVICE the way the order call does; 0 when the
// receiver took it.
int UploadChild(const std::string& device, const std::string& file) {
  // The wait window's slide show reads its slides from the current folder.
  { std::ofstream("SLIDE.INF", std::ios::binary) << ":ORDER,1\r\n#0,1\r\n0,0,Sending\r\n\r\n"; }
  platform::SystemClock clock;
  forms::Runtime rt(std::make_unique<forms::MemoryScreen>(), clock);
  QuietSpeaker speaker;
  forms::Dialogs dialogs(speaker);
  ProgramState state;
  serial::NetWaiting waiting{&clock, &rt, &rt.waker()};
  auto ports =
      std::make_unique<serial::PortDeviceFactory>(orderkit::testing::AllPorts(device), waiting);
  serial::ComService com(std::move(ports), clock, &rt.waker());
  modem::LineIo line(com, rt, clock, state);
  LineTicks ticks(line);
  forms::WaitForm wait(state, dialogs, ticks);
  line.SetWaitDisplay(&wait);
  wait.Show();
  state.WaitShown = kTrue;
  wait.SlideShowStep("ORDER");
  if (!line.OpenModemPort(1) || !line.SetPortBaud(kSpeedCode)) return 3;

  QuietCallScreen screen(wait);
  session::Session call(line, clock, rt, screen, screen, Settings{});
  const bool sent = call.SendFile(file);
  wait.StopTimer();
  int16_t st = 0;
  com.ComClose(1, st);
  return sent ? 0 : 1;
}

std::string RandomBytes(size_t size, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Dir {
 public:
  Dir() {
    char tmpl[] = "/tmp/okbench_XXXXXX";
    path_ = ::mkdtemp(tmpl) ? tmpl : "";
  }
  ~Dir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Run {
  bool ok = false;
  double wall_s = 0, cpu_s = 0;
  int64_t wakeups = 0;
};

std::string SelfPath() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

Run Transfer(bool product, const std::string& bytes) {
  Run r;
  Dir from, to;
  { std::ofstream(from.path() + "/payload.bin", std::ios::binary) << bytes; }
  t::PtyLink::Options options;
  options.bytes_per_second = kLineBytesPerSecond;
  t::PtyLink link(options);
  if (!link.ok()) return r;
  const pid_t rz = t::StartChild({"rz", "-q"}, to.path(), link.ReceiverFd(), "/dev/null");
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> cmd;
  if (product) {
    cmd = {SelfPath(), "--upload-child", link.SenderPath(), from.path() + "/payload.bin"};
  } else {
    cmd = {std::string(ORDERKIT_BINARY_DIR) + "/zsend", "--speed", std::to_string(kSpeedCode),
           link.SenderPath(), from.path() + "/payload.bin"};
  }
  const pid_t sender = t::StartChild(cmd, from.path(), -1, from.path() + "/err.txt");
  const t::ChildResult s = t::WaitChild(sender, 600000);
  r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const t::ChildResult rr = t::WaitChild(rz, 3000);
  r.cpu_s = s.cpu_seconds;
  r.wakeups = s.wakeups;
  // The product sends the name in capitals; rz files it in lower case.
  const bool same = ReadAll(to.path() + "/payload.bin") == bytes;
  r.ok = s.exited && s.exit_code == 0 && (!rr.exited || rr.exit_code == 0) && same;
  if (!r.ok) {
    std::fprintf(stderr, "%s: sender %d/%d, rz %d/%d, file %s: %s\n", product ? "product" : "zsend",
                 s.exited, s.exit_code, rr.exited, rr.exit_code, same ? "same" : "differs",
                 ReadAll(from.path() + "/err.txt").c_str());
  }
  return r;
}

std::map<std::string, std::vector<Run>>& Results() {
  static std::map<std::string, std::vector<Run>> results;
  return results;
}

void BM_UploadCpu(benchmark::State& state) {
  static const std::string file = RandomBytes(kFileBytes, 7);
  const double mib = file.size() / 1048576.0;
  int n = 0;
  for (auto _ : state) {
    for (const bool product : {n % 2 == 0, n % 2 != 0}) {
      const Run r = Transfer(product, file);
      if (!r.ok) state.SkipWithError("transfer failed or the file differs");
      state.counters[product ? "product_cpu_s_per_MiB" : "zsend_cpu_s_per_MiB"] = r.cpu_s / mib;
      Results()[product ? "product" : "zsend"].push_back(r);
    }
    ++n;
  }
  state.SetIterationTime(1);
}
BENCHMARK(BM_UploadCpu)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartUp(benchmark::State& state) {
  constexpr int kRuns = 60;
  for (auto _ : state) {
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int i = 0; i < kRuns; ++i) {
      const t::ChildResult c =
          t::WaitChild(t::StartChild({std::string(ORDERKIT_BINARY_DIR) + "/orderkit", "--version"},
                                     "", null_fd, "/dev/null"),
                       10000);
      Run r;
      r.ok = c.exited && c.exit_code == 0;
      r.cpu_s = c.cpu_seconds;
      Results()["startup"].push_back(r);
    }
    ::close(null_fd);
    state.SetIterationTime(1);
  }
}
BENCHMARK(BM_StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double MedianOf(const std::string& key, double (*figure)(const Run&)) {
  std::vector<double> v;
  for (const Run& r : Results()[key]) {
    if (!r.ok) return -1;
    v.push_back(figure(r));
  }
  return Median(v);
}

void PrintTable() {
  const double mib = kFileBytes / 1048576.0;
  std::printf("\nUpload of %zu KiB on a relay paced to 115200 bit/s, medians:\n",
              kFileBytes / 1024);
  std::printf("%-10s %14s %16s\n", "sender", "CPU s/MiB", "wake-ups/MiB");
  for (const char* key : {"product", "zsend"}) {
    std::printf("%-10s %14.4f %16.0f\n", key,
                MedianOf(key, [](const Run& r) { return r.cpu_s; }) / mib,
                MedianOf(key, [](const Run& r) { return static_cast<double>(r.wakeups); }) / mib);
  }
  std::printf("orderkit --version: %.3f ms CPU a run (median)\n",
              MedianOf("startup", [](const Run& r) { return r.cpu_s; }) * 1000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--upload-child") == 0) {
    return UploadChild(argv[2], argv[3]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
