// The user's last wait before the call: the real program's modem
// diagnostics (from the Order press to the last answer of the speed test)
// in tmux against the simulator on a pseudo-terminal, split into phases
// from the simulator's log (stamped to the microsecond), each beside its
// floor: the same phase from its own measured start with the modem's own
// answer times and no time of the program's own. The waits the program
// must keep are in the floor: each speed step's FlushInput(1) pause ends at
// the next change of the clock's seconds field (the pause counts changes
// of that field), and SendAndWait's seconds-field count is a time-out only,
// never reached by a modem that answers. The same commands sent by this
// benchmark itself, each when the answer before it is complete, show what
// the simulator and the pseudo-terminal add to every turn on their own.
// `diagnostics_bench [PROGRAM]` measures another build's orderkit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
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
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000.0 + now.tv_nsec / 1e6;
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
    int y, mo, d, h, mi;
    double sec;
    char rest[256] = {};
    if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%lf COM2 %255[^\n]", &y, &mo, &d, &h, &mi, &sec,
                    rest) != 7) {
      continue;
    }
    const double ms = ((h * 60 + mi) * 60) * 1000.0 + sec * 1000.0;
    const std::string r = rest;
    if (r.rfind("< ", 0) == 0) events.push_back({ms, '<', r.substr(2)});
    if (r.rfind("> ", 0) == 0) events.push_back({ms, '>', r.substr(2)});
    if (r.rfind("speed ", 0) == 0) events.push_back({ms, 's', r.substr(6)});
  }
  return events;
}

constexpr int kPhases = 4;
constexpr size_t kProbes = 9;  // probe commands before the speed test

struct Step {
  std::string cmd;
  double cmd_ms = 0, result_ms = 0;
  double Answer() const { return result_ms - cmd_ms; }
};

// The commands after `from_ms`, each with the time of its result.
std::vector<Step> Steps(const std::vector<Event>& all, double from_ms) {
  std::vector<Event> ev;
  for (const Event& e : all) {
    if (e.ms >= from_ms) ev.push_back(e);
  }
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
  return steps;
}

// One run: each phase as measured and its floor from the phase's own
// measured start; the whole from the press, floor against floor; and the
// program's turns in the probe (an answer complete to the next command).
struct Phases {
  bool ok = false;
  double took[kPhases] = {}, floor[kPhases] = {};
  double all_took = 0, all_floor = 0;
  double turns_ms = 0, longest_turn_ms = 0;
};

// The next change of the clock's seconds field after `ms` (of the day):
// where a FlushInput(1) pause ends.
double NextSecond(double ms) { return std::floor(ms / 1000.0) * 1000.0 + 1000.0; }

// The speed test's floor from `t`: each answer, then its pause.
double SpeedTestEnd(const std::vector<Step>& steps, double t) {
  for (size_t i = kProbes; i < 14; ++i) t = NextSecond(t + steps[i].Answer());
  return t;
}

// On a pseudo-terminal nothing takes line time: the commands are far
// shorter than the lead of line time the serial backend hands the kernel
// at once.
Phases Split(const std::vector<Event>& all, double press_ms) {
  Phases p;
  const std::vector<Step> steps = Steps(all, press_ms);
  // Nine probe commands, five at the test speeds, the last at 2400.
  if (steps.size() != 15) return p;
  const double probe_end = steps[kProbes - 1].result_ms;
  double probe_floor = 0;
  for (size_t i = 0; i < kProbes; ++i) probe_floor += steps[i].Answer();
  for (size_t i = 0; i + 1 < kProbes; ++i) {
    const double turn = steps[i + 1].cmd_ms - steps[i].result_ms;
    p.turns_ms += turn;
    p.longest_turn_ms = std::max(p.longest_turn_ms, turn);
  }
  p.took[0] = steps[0].cmd_ms - press_ms;
  p.floor[0] = 0;
  p.took[1] = probe_end - steps[0].cmd_ms;
  p.floor[1] = probe_floor;
  p.took[2] = steps[14].cmd_ms - probe_end;
  p.floor[2] = SpeedTestEnd(steps, probe_end) - probe_end;
  p.took[3] = steps[14].Answer();
  p.floor[3] = steps[14].Answer();
  p.all_took = steps[14].result_ms - press_ms;
  p.all_floor = SpeedTestEnd(steps, press_ms + probe_floor) + steps[14].Answer() - press_ms;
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

// The probe's commands sent by the benchmark itself on the simulator's
// pseudo-terminal, each as soon as the answer before it is complete: per
// turn, the time from the write to the answer read back, less the modem's
// own answer time from the log. That is what the simulator and the kernel
// add to every turn; the program's measured turns include it.
std::vector<double> SimulatorTurns() {
  std::vector<double> extra;
  char tmpl[] = "/tmp/diagbench_XXXXXX";
  if (!::mkdtemp(tmpl)) return extra;
  const fs::path dir = tmpl;
  const pid_t sim = StartSimulator(dir);
  const int fd = ::open((dir / "dev/COM2").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B2400);
    ::tcsetattr(fd, TCSANOW, &tio);
    // The simulator notices the opener within its closed-port poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    static const char* const kProbe[kProbes][2] = {
        {"AT&F", "OK\r\n"}, {"AT&F", "OK\r\n"},         {"ATX4", "OK\r\n"},
        {"ATX4", "OK\r\n"}, {"ATDT", "NO CARRIER\r\n"}, {"AT", "OK\r\n"},
        {"ATZ", "OK\r\n"},  {"ATI3", "OK\r\n"},         {"AT&F", "OK\r\n"}};
    const double from = NowOfDayMs();
    std::vector<double> round_trips;
    for (int run = 0; run < kRuns; ++run) {
      for (const auto& c : kProbe) {
        const std::string line = std::string(c[0]) + "\r";
        std::string got;
        const double sent = NowOfDayMs();
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
        while (got.find(c[1]) == std::string::npos) {
          pollfd pfd{fd, POLLIN, 0};
          if (::poll(&pfd, 1, 5000) <= 0) break;
          char buf[256];
          const ssize_t n = ::read(fd, buf, sizeof buf);
          if (n > 0) got.append(buf, static_cast<size_t>(n));
        }
        if (got.find(c[1]) == std::string::npos) break;
        round_trips.push_back(NowOfDayMs() - sent);
      }
    }
    ::close(fd);
    const std::vector<Step> steps = Steps(ReadLog(dir / "modemsim.log"), from - 1);
    for (size_t i = 0; i < round_trips.size() && i < steps.size(); ++i) {
      extra.push_back(round_trips[i] - steps[i].Answer());
    }
  }
  if (sim > 0) {
    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return extra;
}

std::string Over(double took, double floor) {
  if (floor <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f%%", 100.0 * (took - floor) / floor);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : std::string(ORDERKIT_BINARY_DIR) + "/orderkit";
  static const char* const kNames[kPhases] = {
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
    for (int k = 0; k < kPhases; ++k) std::printf(" %.1f/%.1f", p.took[k], p.floor[k]);
    std::printf("; in all %.1f/%.1f; probe turns %.2f in all, longest %.2f\n", p.all_took,
                p.all_floor, p.turns_ms, p.longest_turn_ms);
  }
  if (runs.empty()) return 1;
  std::printf("\nModem diagnostics of %s, medians of %zu runs (ms):\n", program.c_str(),
              runs.size());
  std::printf("%-42s %9s %9s %8s\n", "phase", "floor", "took", "over");
  for (int k = 0; k <= kPhases; ++k) {
    std::vector<double> f, t;
    for (const Phases& p : runs) {
      t.push_back(k < kPhases ? p.took[k] : p.all_took);
      f.push_back(k < kPhases ? p.floor[k] : p.all_floor);
    }
    const double fm = Median(f), tm = Median(t);
    std::printf("%-42s %9.1f %9.1f %8s\n",
                k < kPhases ? kNames[k] : "in all (press to the last answer)", fm, tm,
                Over(tm, fm).c_str());
  }
  std::vector<double> turns;
  for (const Phases& p : runs) turns.push_back(p.turns_ms);
  const std::vector<double> sim = SimulatorTurns();
  std::printf("\nthe probe's 8 turns (an answer complete to the next command): %.2f ms\n",
              Median(turns));
  if (!sim.empty()) {
    const double per_turn = Median(sim);
    std::printf(
        "the simulator and the pseudo-terminal alone, per turn: %.3f ms (median of %zu);\n"
        "  8 of them in the probe: %.2f ms; the program's own share: %.2f ms\n",
        per_turn, sim.size(), 8 * per_turn, Median(turns) - 8 * per_turn);
  }
  return 0;
}
