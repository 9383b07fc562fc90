// ZMODEM upload: our sender (build/zsend) against lrzsz's sz, both sending
// to rz over the same pair of pseudo-terminals and relay.
//  - sender CPU per MiB (user + system, every thread). Our sender keeps to
//    the port's speed (115200 bit/s here: the transmit queue is the only
//    buffer, so a pty is paced like a real port). On an open relay sz
//    fills the pty as fast as it goes, so the fair comparison is the run
//    on a relay paced to 115200 bit/s, where both move the same bytes in
//    the same time; the open run is shown beside it;
//  - system calls per MiB of the same transfers (strace -c -f);
//  - relays paced to 2400, 9600 and 115200 bit/s: a random file and a text
//    file like the order, the payload's share of the line's limit over the
//    transfer's time, beside the ceiling of our wire shape (the payload's
//    share of the bytes our sender puts on the line), and the sender's CPU
//    and wake-ups (voluntary context switches, every thread) per MiB;
//  - start-up: a run that ends at once (no receiver), CPU per run, and
//    `orderkit --version` beside `sz --version`;
//  - instructions (callgrind, repeatable where CPU time is not): the
//    sender's per MiB on the relay paced to 115200 bit/s, and each
//    start-up's, ours beside sz's.
// A table comparing the two senders is printed after the runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/zmodem/pty_link.h"
#include "zmodem/codec.h"
#include "zmodem/file_info.h"
#include "zmodem/protocol.h"

namespace {

using orderkit::zmodem::testing::PtyLink;

constexpr size_t kOpenFileBytes = 512u << 10;
constexpr size_t kSyscallFileBytes = 256u << 10;

// The paced lines: speed code, bytes a second (10 bits a byte), file size
// (about half a minute of line time), block size of our sender.
struct Line {
  const char* code;
  int64_t bytes_per_second;
  size_t file_bytes;
  size_t block;
};
constexpr Line kLines[] = {{"2400", 240, 8u << 10, 512},
                           {"9600", 960, 32u << 10, 1024},
                           {"-1152", 11520, 160u << 10, 1024}};

struct Run {
  bool ok = false;
  double wall_s = 0;
  double cpu_s = 0;
  double sys_s = 0;  // the system's share of cpu_s
  int64_t wakeups = 0;
  int64_t line_bytes = 0;     // sender to receiver
  int64_t syscalls = -1;      // with strace: the sender's system calls
  int64_t instructions = -1;  // with callgrind: the sender's instructions
};

// What the sender runs under.
enum class Probe { kNone, kStrace, kCallgrind };

bool HaveValgrind() { return std::system("command -v valgrind >/dev/null 2>&1") == 0; }

// The instructions callgrind counted ("Collected : N" in its log), -1 when
// there are none.
int64_t CallgrindInstructions(const std::string& log) {
  std::ifstream in(log);
  std::string line;
  int64_t total = -1;
  while (std::getline(in, line)) {
    const size_t at = line.find("Collected : ");
    if (at != std::string::npos) total = std::atoll(line.c_str() + at + 12);
  }
  return total;
}

std::vector<std::string> CallgrindPrefix(const std::string& log) {
  return {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", "--log-file=" + log};
}

std::string RandomBytes(size_t size, uint64_t seed) {
  std::string s(size, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 7;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>(x >> 56);
  }
  return s;
}

std::string OrderLikeText(size_t size) {
  static const char* kLines[] = {"[ORDER]\r\n",
                                 "Name=Jane Q. Customer\r\n",
                                 "Company=Example Trading Ltd.\r\n",
                                 "Address1=1234 Harbour Road, Suite 5\r\n",
                                 "City=Springfield\r\n",
                                 "State=IL\r\n",
                                 "Zip=62704\r\n",
                                 "Phone=(217) 555-0142\r\n",
                                 "Card=VISA\r\n",
                                 "Expires=11/28\r\n",
                                 "[Product]\r\n",
                                 "Item1=Ostrel AntiVirus for DOS, 1 user licence\r\n",
                                 "Qty1=1\r\n",
                                 "[System]\r\n",
                                 "OrderDate=12/23/2026\r\n"};
  std::string s;
  for (size_t i = 0; s.size() < size; ++i) s += kLines[i % (sizeof kLines / sizeof *kLines)];
  s.resize(size);
  return s;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Dir {
 public:
  Dir() {
    char tmpl[] = "/tmp/zmodem_bench_XXXXXX";
    if (char* p = mkdtemp(tmpl)) path_ = p;
  }
  ~Dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The total of strace -c's summary, -1 when there is none.
int64_t StraceCalls(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  int64_t total = -1;
  while (std::getline(in, line)) {
    if (line.find(" total") == std::string::npos) continue;
    double pct = 0, secs = 0;
    long long usecs = 0, calls = 0;
    if (std::sscanf(line.c_str(), "%lf %lf %lld %lld", &pct, &secs, &usecs, &calls) == 4) {
      total = calls;
    } else if (std::sscanf(line.c_str(), "%lf %lf %lld", &pct, &secs, &calls) == 3) {
      total = calls;
    }
  }
  return total;
}

bool HaveStrace() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

// The payload's share of the bytes our sender puts on the line for one file
// "payload.bin": ZRQINIT, ZFILE and its information, a ZDATA header
// (CRC-32) before each subpacket, ZEOF, ZFIN, "OO"; rz asks for no escaping
// of control characters.
double WireCeiling(const std::string& data, size_t block) {
  namespace z = orderkit::zmodem;
  std::string start = z::EncodeHexHeader(z::ZRQINIT, {0, 0, 0, 0});
  z::HeaderBytes options = {0, 0, 0, 0};
  options[z::ZF1] = 1;
  start += z::EncodeBinaryHeader(z::ZFILE, options, 32, false);
  z::AppendDataSubpacket(
      start,
      z::FileInfoSubpacket("payload.bin", static_cast<uint32_t>(data.size()),
                           z::ZDateSecondsOfFileTime(1766484000), 1, data.size()),
      z::ZCRCW, 32, false);
  int64_t total = static_cast<int64_t>(start.size());
  for (size_t off = 0; off < data.size(); off += block) {
    std::string out =
        z::EncodeBinaryHeader(z::ZDATA, z::OffsetHeader(static_cast<uint32_t>(off)), 32, false);
    z::AppendDataSubpacket(out, std::string_view(data).substr(off, block), z::ZCRCE, 32, false);
    total += static_cast<int64_t>(out.size());
  }
  total += static_cast<int64_t>(
      z::EncodeBinaryHeader(z::ZEOF, z::OffsetHeader(static_cast<uint32_t>(data.size())), 32, false)
          .size());
  total += static_cast<int64_t>(z::EncodeBinaryHeader(z::ZFIN, {0, 0, 0, 0}, 32, false).size()) + 2;
  return static_cast<double>(data.size()) / static_cast<double>(total);
}

// One transfer of `bytes` as "payload.bin"; `ours` picks zsend (at speed
// code `speed`), else sz. The sender runs under strace -c or callgrind as
// `probe` says.
Run Transfer(bool ours, const std::string& bytes, int64_t bytes_per_second,
             const std::string& speed = "-1152", Probe probe = Probe::kNone) {
  Run r;
  Dir from, to;
  { std::ofstream(from.path() + "/payload.bin", std::ios::binary) << bytes; }
  PtyLink::Options options;
  options.bytes_per_second = bytes_per_second;
  PtyLink link(options);
  if (!link.ok()) return r;
  namespace t = orderkit::zmodem::testing;
  const pid_t rz = t::StartChild({"rz", "-q"}, to.path(), link.ReceiverFd(), "/dev/null");
  const auto start = std::chrono::steady_clock::now();
  const std::string strace_out = from.path() + "/strace.txt";
  const std::string callgrind_log = from.path() + "/callgrind.log";
  std::vector<std::string> cmd;
  if (probe == Probe::kStrace) cmd = {"strace", "-c", "-f", "-o", strace_out};
  if (probe == Probe::kCallgrind) cmd = CallgrindPrefix(callgrind_log);
  pid_t sender;
  if (ours) {
    for (const std::string& a :
         {std::string(ORDERKIT_BINARY_DIR) + "/zsend", std::string("--speed"), speed,
          link.SenderPath(), from.path() + "/payload.bin"}) {
      cmd.push_back(a);
    }
    sender = t::StartChild(cmd, "", -1, "/dev/null");
  } else {
    for (const char* a : {"sz", "-q", "payload.bin"}) cmd.push_back(a);
    sender = t::StartChild(cmd, from.path(), link.SenderFd(), "/dev/null");
  }
  const int limit_ms = bytes_per_second > 0 ? 600000 : 120000;
  const t::ChildResult s = t::WaitChild(sender, limit_ms);
  r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // rz sometimes lingers after sz has ended; the file decides.
  const t::ChildResult rr = t::WaitChild(rz, 3000);
  r.cpu_s = s.cpu_seconds;
  r.sys_s = s.system_seconds;
  r.wakeups = s.wakeups;
  r.line_bytes = link.Forward().forwarded;
  if (probe == Probe::kStrace) r.syscalls = StraceCalls(strace_out);
  if (probe == Probe::kCallgrind) r.instructions = CallgrindInstructions(callgrind_log);
  const bool same = ReadAll(to.path() + "/payload.bin") == bytes;
  r.ok = s.exited && s.exit_code == 0 && (!rr.exited || rr.exit_code == 0) && same;
  if (!r.ok) {
    std::fprintf(stderr, "%s: sender %d/%d, rz %d/%d, file %s\n", ours ? "zsend" : "sz", s.exited,
                 s.exit_code, rr.exited, rr.exit_code, same ? "same" : "differs");
  }
  return r;
}

// Every run of each benchmark, for the table's medians.
std::map<std::string, std::vector<Run>>& Results() {
  static std::map<std::string, std::vector<Run>> results;
  return results;
}

void Record(benchmark::State& state, const std::string& key, const Run& r, size_t payload) {
  if (!r.ok) state.SkipWithError("transfer failed or the file differs");
  state.SetIterationTime(r.wall_s);
  const double mib = payload / 1048576.0;
  state.counters["MiB_per_s"] = mib / r.wall_s;
  state.counters["cpu_s_per_MiB"] = r.cpu_s / mib;
  state.counters["wakeups_per_MiB"] = static_cast<double>(r.wakeups) / mib;
  state.counters["payload_per_line_byte"] = static_cast<double>(payload) / r.line_bytes;
  Results()[key].push_back(r);
}

// The relay of the CPU and system-call runs: open, or paced to 115200 bit/s.
constexpr int64_t kCpuLineBytesPerSecond = 11520;
std::string CpuKey(const char* what, bool paced, bool ours) {
  return std::string(what) + (paced ? "/paced/" : "/open/") + (ours ? "ours" : "sz");
}

// Ours and sz in turn, the first of each pair alternating, so a machine
// that gets busier or quieter during the runs weighs on both alike.
void BM_SenderCpu(benchmark::State& state) {
  const bool paced = state.range(0) == 1;
  static const std::string file = RandomBytes(kOpenFileBytes, 1);
  int n = 0;
  for (auto _ : state) {
    for (const bool ours : {n % 2 == 0, n % 2 != 0}) {
      Record(state, CpuKey("cpu", paced, ours),
             Transfer(ours, file, paced ? kCpuLineBytesPerSecond : 0), file.size());
    }
    ++n;
  }
}
BENCHMARK(BM_SenderCpu)
    ->ArgNames({"paced"})
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The start-ups compared: a run that ends at once, ours beside sz's.
struct StartUp {
  const char* key;
  std::vector<std::string> ours, sz;
};
const std::vector<StartUp>& StartUps() {
  static const std::vector<StartUp> list = {
      // No arguments: the usage text.
      {"zsend", {std::string(ORDERKIT_BINARY_DIR) + "/zsend"}, {"sz"}},
      {"orderkit --version",
       {std::string(ORDERKIT_BINARY_DIR) + "/orderkit", "--version"},
       {"sz", "--version"}},
  };
  return list;
}

// CPU per run: the dynamic loader, the libraries' start-up and our own
// static set-up.
void BM_StartUp(benchmark::State& state) {
  constexpr int kRuns = 40;
  namespace t = orderkit::zmodem::testing;
  for (auto _ : state) {
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (const StartUp& s : StartUps()) {
      for (int i = 0; i < 2 * kRuns; ++i) {
        const bool ours = i % 2 == 0;
        const t::ChildResult c =
            t::WaitChild(t::StartChild(ours ? s.ours : s.sz, "", null_fd, "/dev/null"), 10000);
        Run r;
        r.ok = c.exited;
        r.cpu_s = c.cpu_seconds;
        r.wall_s = 1;
        Results()[std::string("startup/") + s.key + (ours ? "/ours" : "/sz")].push_back(r);
      }
    }
    ::close(null_fd);
    state.SetIterationTime(1);
  }
}
BENCHMARK(BM_StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Instructions, which do not vary from run to run as CPU time does: each
// start-up, and a transfer on the relay paced to 115200 bit/s.
constexpr size_t kInstructionFileBytes = 256u << 10;
void BM_Instructions(benchmark::State& state) {
  namespace t = orderkit::zmodem::testing;
  static const std::string file = RandomBytes(kInstructionFileBytes, 4);
  for (auto _ : state) {
    if (!HaveValgrind()) {
      state.SkipWithError("valgrind is not installed");
      break;
    }
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (const StartUp& s : StartUps()) {
      for (const bool ours : {true, false}) {
        Dir dir;
        const std::string log = dir.path() + "/callgrind.log";
        std::vector<std::string> cmd = CallgrindPrefix(log);
        for (const std::string& a : ours ? s.ours : s.sz) cmd.push_back(a);
        const t::ChildResult c = t::WaitChild(t::StartChild(cmd, "", null_fd, "/dev/null"), 60000);
        Run r;
        r.instructions = CallgrindInstructions(log);
        r.ok = c.exited && r.instructions > 0;
        r.wall_s = 1;
        Results()[std::string("instructions/") + s.key + (ours ? "/ours" : "/sz")].push_back(r);
      }
    }
    ::close(null_fd);
    for (const bool ours : {true, false}) {
      Run r = Transfer(ours, file, kCpuLineBytesPerSecond, "-1152", Probe::kCallgrind);
      r.ok = r.ok && r.instructions > 0;
      Results()[ours ? "instructions/paced/ours" : "instructions/paced/sz"].push_back(r);
      state.counters[ours ? "ours_instructions_per_MiB" : "sz_instructions_per_MiB"] =
          static_cast<double>(r.instructions) / (kInstructionFileBytes / 1048576.0);
    }
    state.SetIterationTime(1);
  }
}
BENCHMARK(BM_Instructions)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Syscalls(benchmark::State& state) {
  const bool ours = state.range(0) == 1;
  const bool paced = state.range(1) == 1;
  static const std::string file = RandomBytes(kSyscallFileBytes, 3);
  for (auto _ : state) {
    if (!HaveStrace()) {
      state.SkipWithError("strace is not installed");
      break;
    }
    const Run r = Transfer(ours, file, paced ? kCpuLineBytesPerSecond : 0, "-1152", Probe::kStrace);
    Record(state, CpuKey("syscalls", paced, ours), r, file.size());
    state.counters["syscalls_per_MiB"] =
        static_cast<double>(r.syscalls) / (static_cast<double>(file.size()) / 1048576.0);
  }
}
BENCHMARK(BM_Syscalls)
    ->ArgNames({"ours", "paced"})
    ->ArgsProduct({{1, 0}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LineShare(benchmark::State& state) {
  const bool ours = state.range(0) == 1;
  const bool text = state.range(1) == 1;
  const Line& line = kLines[state.range(2)];
  const std::string file = text ? OrderLikeText(line.file_bytes) : RandomBytes(line.file_bytes, 2);
  for (auto _ : state) {
    const Run r = Transfer(ours, file, line.bytes_per_second, line.code);
    Record(
        state,
        std::string("paced/") + line.code + (text ? "/text/" : "/random/") + (ours ? "ours" : "sz"),
        r, file.size());
    state.counters["share_of_line_limit"] =
        static_cast<double>(file.size()) / (r.wall_s * line.bytes_per_second);
    state.counters["ceiling_of_our_shape"] = WireCeiling(file, line.block);
  }
}
BENCHMARK(BM_LineShare)
    ->ArgNames({"ours", "text", "line"})
    ->ArgsProduct({{1, 0}, {0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The run with the median wall time, or null when one failed.
const Run* Median(const std::string& key) {
  auto it = Results().find(key);
  if (it == Results().end() || it->second.empty()) return nullptr;
  std::vector<Run>& runs = it->second;
  for (const Run& r : runs) {
    if (!r.ok) return nullptr;
  }
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.wall_s < b.wall_s; });
  return &runs[runs.size() / 2];
}

// The median of a figure over every run of a key; -1 when a run failed.
template <typename Figure>
double MedianOf(const std::string& key, Figure figure) {
  auto it = Results().find(key);
  if (it == Results().end() || it->second.empty()) return -1;
  std::vector<double> v;
  for (const Run& r : it->second) {
    if (!r.ok) return -1;
    v.push_back(figure(r));
  }
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void PrintTable() {
  std::printf("\nZMODEM sender vs sz, both to rz over the same pty pair and relay\n");
  for (const bool paced : {true, false}) {
    const char* relay = paced ? "relay paced to 115200 bit/s" : "open relay";
    const double mib = kOpenFileBytes / 1048576.0;
    const auto cpu = [&](const Run& r) { return r.cpu_s / mib; };
    const auto wakeups = [&](const Run& r) { return static_cast<double>(r.wakeups) / mib; };
    const auto wall = [&](const Run& r) { return r.wall_s; };
    const auto sys = [&](const Run& r) { return r.sys_s / mib; };
    const std::string ours = CpuKey("cpu", paced, true), sz = CpuKey("cpu", paced, false);
    if (MedianOf(ours, cpu) >= 0 && MedianOf(sz, cpu) >= 0) {
      std::printf(
          "%s, %zu KiB random, medians of %zu runs each, alternating: sender CPU (user+sys) "
          "%.4f vs %.4f s/MiB, %.2fx (sys %.4f vs %.4f), wake-ups %.0f vs %.0f per MiB (wall "
          "%.1f s vs %.1f s%s)\n",
          relay, kOpenFileBytes / 1024, Results()[ours].size(), MedianOf(ours, cpu),
          MedianOf(sz, cpu), MedianOf(ours, cpu) / MedianOf(sz, cpu), MedianOf(ours, sys),
          MedianOf(sz, sys), MedianOf(ours, wakeups), MedianOf(sz, wakeups), MedianOf(ours, wall),
          MedianOf(sz, wall), paced ? "" : ": ours keeps to 115200 bit/s, sz does not");
    }
    const Run* so = Median(CpuKey("syscalls", paced, true));
    const Run* ss = Median(CpuKey("syscalls", paced, false));
    if (so && ss && so->syscalls >= 0 && ss->syscalls >= 0) {
      const double mib = kSyscallFileBytes / 1048576.0;
      std::printf("%s, %zu KiB random: system calls per MiB (strace -c -f) %.0f vs %.0f\n", relay,
                  kSyscallFileBytes / 1024, so->syscalls / mib, ss->syscalls / mib);
    }
  }
  const auto per_run = [](const Run& r) { return r.cpu_s * 1000; };
  const auto instructions = [](const Run& r) { return static_cast<double>(r.instructions); };
  for (const StartUp& s : StartUps()) {
    const std::string key = std::string("startup/") + s.key;
    const std::string ikey = std::string("instructions/") + s.key;
    if (MedianOf(key + "/ours", per_run) >= 0 && MedianOf(key + "/sz", per_run) >= 0) {
      std::printf(
          "start-up, %s vs %s (ends at once): CPU %.2f vs %.2f ms per run (medians of %zu)\n",
          s.key, s.key[0] == 'z' ? "sz" : "sz --version", MedianOf(key + "/ours", per_run),
          MedianOf(key + "/sz", per_run), Results()[key + "/ours"].size());
    }
    if (MedianOf(ikey + "/ours", instructions) > 0 && MedianOf(ikey + "/sz", instructions) > 0) {
      const double o = MedianOf(ikey + "/ours", instructions);
      const double z = MedianOf(ikey + "/sz", instructions);
      std::printf("start-up, %s vs %s: %.0f vs %.0f instructions (callgrind), %.2fx\n", s.key,
                  s.key[0] == 'z' ? "sz" : "sz --version", o, z, o / z);
    }
  }
  {
    const double mib = kInstructionFileBytes / 1048576.0;
    const double o = MedianOf("instructions/paced/ours", instructions);
    const double z = MedianOf("instructions/paced/sz", instructions);
    if (o > 0 && z > 0) {
      std::printf(
          "relay paced to 115200 bit/s, %zu KiB random: sender instructions per MiB (callgrind, "
          "start-up included) %.0f vs %.0f, %.2fx\n",
          kInstructionFileBytes / 1024, o / mib, z / mib, o / z);
    }
  }
  for (const Line& line : kLines) {
    for (const char* kind : {"random", "text"}) {
      const std::string key = std::string("paced/") + line.code + "/" + kind + "/";
      const Run* po = Median(key + "ours");
      const Run* ps = Median(key + "sz");
      const double n = static_cast<double>(line.file_bytes);
      const std::string file = std::string(kind) == "text" ? OrderLikeText(line.file_bytes)
                                                           : RandomBytes(line.file_bytes, 2);
      auto share = [&](const Run* r) {
        return r ? 100 * n / (r->wall_s * line.bytes_per_second) : 0;
      };
      std::printf(
          "%6s bit/s, %3.0f KiB %-6s: share of line limit %.2f%% vs %.2f%%, ceiling of our "
          "shape %.2f%%%s\n",
          line.code[0] == '-' ? "115200" : line.code, n / 1024, kind, share(po), share(ps),
          100 * WireCeiling(file, line.block), po && ps ? "" : " (a run failed)");
      const double mib = n / 1048576.0;
      const auto cpu = [&](const Run& r) { return r.cpu_s / mib; };
      const auto wakeups = [&](const Run& r) { return static_cast<double>(r.wakeups) / mib; };
      std::printf(
          "%6s bit/s, %3.0f KiB %-6s: sender CPU %.4f vs %.4f s/MiB, wake-ups %.0f vs %.0f per "
          "MiB\n",
          line.code[0] == '-' ? "115200" : line.code, n / 1024, kind, MedianOf(key + "ours", cpu),
          MedianOf(key + "sz", cpu), MedianOf(key + "ours", wakeups),
          MedianOf(key + "sz", wakeups));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
