// The user's last wait before the call: the real program's modem
// diagnostics (from the Order press to the last answer of the speed test)
// in tmux against the simulator on a pseudo-terminal, split into phases
// from the simulator's time-stamped log (to the hundredth), each beside its
// floor: the same phase with the modem's own answer times, the one-second
// pauses ending at the next change of the clock's seconds field as they
// must, and no time of the program's own. `diagnostics_bench [PROGRAM]`
// measures another build's orderkit.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/tmux_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orderkit::e2e::ShellQuote;
using orderkit::e2e::TmuxSession;

constexpr int kRuns = 5;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Milliseconds since midnight, local time, as the simulator stamps.
double NowOfDayMs() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&t, &local);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000.0 + ms;
}

struct Event {
  double ms;         // of the day
  char kind;         // '<' a command line, '>' a result, 's' a speed change
  std::string text;  // command or result; the speed
};

std::vector<Event> ReadLog(const fs::path& log) {
  std::vector<Event> events;
  std::istringstream in(Slurp(log));
  std::string line;
  while (std::getline(in, line)) {
    int y, mo, d, h, mi, s, hs;
    char rest[256] = {};
    if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d COM2 %255[^\n]", &y, &mo, &d, &h, &mi, &s,
                    &hs, rest) != 8) {
      continue;
    }
    const double ms = ((h * 60 + mi) * 60 + s) * 1000.0 + hs * 10.0;
    const std::string r = rest;
    if (r.rfind("< ", 0) == 0) events.push_back({ms, '<', r.substr(2)});
    if (r.rfind("> ", 0) == 0) events.push_back({ms, '>', r.substr(2)});
    if (r.rfind("speed ", 0) == 0) events.push_back({ms, 's', r.substr(6)});
  }
  return events;
}

// Four phases, each as its end after the press (ms): as measured, and as
// the floor schedule has it.
struct Phases {
  bool ok = false;
  double took[4] = {}, floor[4] = {};
};

// The phases of one run from its events after the press at `press_ms`.
// On a pseudo-terminal nothing takes line time here: a command is far
// shorter than the lead of line time the serial backend hands the kernel
// at once, and the simulator's answers are written at once. The floor
// schedule runs the same commands with the modem's own answer times and
// nothing else, each speed test pause ending at the next change of the
// clock's seconds field after its answer.
Phases Split(const std::vector<Event>& all, double press_ms) {
  Phases p;
  std::vector<Event> ev;
  for (const Event& e : all) {
    if (e.ms + 10 >= press_ms) ev.push_back(e);  // stamps have hundredths
  }
  struct Step {
    std::string cmd;
    double cmd_ms = 0, result_ms = 0;
  };
  std::vector<Step> steps;
  for (size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].kind != '<') continue;
    Step s{ev[i].text, ev[i].ms, -1};
    for (size_t j = i + 1; j < ev.size() && ev[j].kind != '<'; ++j) {
      if (ev[j].kind == '>') {
        s.result_ms = ev[j].ms;
        break;
      }
    }
    if (s.result_ms < 0) break;
    steps.push_back(s);
  }
  // Nine probe commands, five at the test speeds, the last at 2400.
  if (steps.size() != 15) return p;
  const auto answer = [](const Step& s) { return s.result_ms - s.cmd_ms; };
  const size_t probes = 9;
  p.took[0] = steps[0].cmd_ms;
  p.took[1] = steps[probes - 1].result_ms;
  p.took[2] = steps[14].cmd_ms;
  p.took[3] = steps[14].result_ms;
  double t = press_ms;
  p.floor[0] = t;
  for (size_t i = 0; i < probes; ++i) t += answer(steps[i]);
  p.floor[1] = t;
  for (size_t i = probes; i < 14; ++i) {
    t += answer(steps[i]);
    t = std::floor(t / 1000.0) * 1000.0 + 1000.0;
  }
  p.floor[2] = t;
  p.floor[3] = t + answer(steps[14]);
  for (double& x : p.took) x -= press_ms;
  for (double& x : p.floor) x -= press_ms;
  p.ok = true;
  return p;
}

pid_t StartSimulator(const fs::path& dir) {
  const std::string sim = std::string(ORDERKIT_BINARY_DIR) + "/modemsim";
  std::vector<std::string> args = {sim,
                                   "--port",
                                   "COM2=ok",
                                   "--link",
                                   "COM2=" + (dir / "dev/COM2").string(),
                                   "--inbox",
                                   (dir / "inbox").string(),
                                   "--log",
                                   (dir / "modemsim.log").string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = (dir / "modemsim.out").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, sim.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  for (int i = 0; pid > 0 && i < 200; ++i) {
    if (Slurp(out).find("ready") != std::string::npos) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return pid;
}

std::string ExpiryYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900 + 4);
}

Phases OneRun(const std::string& program) {
  char tmpl[] = "/tmp/diagbench_XXXXXX";
  if (!::mkdtemp(tmpl)) return {};
  const fs::path dir = tmpl;
  for (const auto& e : fs::directory_iterator(fs::path(ORDERKIT_SOURCE_DIR) / "demo"))
    fs::copy_file(e.path(), dir / e.path().filename());
  fs::create_directories(dir / "dev");
  std::ofstream(dir / "lpt1.prn") << "";
  const pid_t sim = StartSimulator(dir);
  Phases p;
  {
    TmuxSession tmux(ShellQuote(program), 80, 25, dir.string());
    if (tmux.started() && tmux.WaitFor("First Name:")) {
      for (const char* field : {"Grace", "M", "Hopper", "Navy", "1 Harbor Way", "", "Arlington",
                                "va", "22201", "USA", "7035550100", "7035550111", "42"}) {
        if (*field) tmux.SendLiteral(field);
        tmux.SendKeys("Enter");
      }
      tmux.SendKeys("V");
      tmux.SendKeys("Tab");
      for (const char* field : {"4111 1111 1111 1111", "12"}) {
        tmux.SendLiteral(field);
        tmux.SendKeys("Enter");
      }
      tmux.SendLiteral(ExpiryYear());
      tmux.WaitQuiet();
      const double press = NowOfDayMs();
      tmux.SendKeys("M-o");
      if (tmux.WaitFor("Telephone Setup", 30000)) {
        p = Split(ReadLog(dir / "modemsim.log"), press);
        if (std::getenv("DIAGNOSTICS_BENCH_LOG")) {
          std::fprintf(stderr, "press %.0f\n%s\n", press, Slurp(dir / "modemsim.log").c_str());
        }
      } else {
        std::fprintf(stderr, "no telephone setup:\n%s\n", tmux.ScreenText().c_str());
      }
    }
  }
  if (sim > 0) {
    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return p;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : std::string(ORDERKIT_BINARY_DIR) + "/orderkit";
  static const char* const kNames[4] = {
      "Order press to the first command", "probe: 9 commands and answers",
      "speed test: 5 speeds, FlushInput(1) each", "back at 2400: the last AT"};
  std::vector<Phases> runs;
  for (int i = 0; i < kRuns; ++i) {
    const Phases p = OneRun(program);
    if (!p.ok) {
      std::fprintf(stderr, "run %d: the diagnostics could not be followed in the log\n", i + 1);
      continue;
    }
    runs.push_back(p);
    std::printf("run %d (ms, took/floor):", i + 1);
    for (int k = 0; k < 4; ++k) {
      const double took = p.took[k] - (k ? p.took[k - 1] : 0);
      const double floor = p.floor[k] - (k ? p.floor[k - 1] : 0);
      std::printf(" %.0f/%.0f", took, floor);
    }
    std::printf("; in all %.0f/%.0f\n", p.took[3], p.floor[3]);
  }
  if (runs.empty()) return 1;
  std::printf("\nModem diagnostics of %s, medians of %zu runs (ms):\n", program.c_str(),
              runs.size());
  std::printf("%-42s %8s %8s %8s\n", "phase", "floor", "took", "over");
  for (int k = 0; k <= 4; ++k) {
    std::vector<double> f, t;
    for (const Phases& p : runs) {
      const int end = k < 4 ? k : 3;
      const double from_t = k > 0 && k < 4 ? p.took[k - 1] : 0;
      const double from_f = k > 0 && k < 4 ? p.floor[k - 1] : 0;
      t.push_back(p.took[end] - from_t);
      f.push_back(p.floor[end] - from_f);
    }
    const double fm = Median(f), tm = Median(t);
    std::printf(
        "%-42s %8.0f %8.0f %8s\n", k < 4 ? kNames[k] : "in all (press to the last answer)", fm, tm,
        fm > 0 ? (std::to_string(static_cast<int>(std::lround(1000 * (tm - fm) / fm)) / 10.0)
                      .substr(0, 5) +
                  "%")
                     .c_str()
               : "-");
  }
  return 0;
}
