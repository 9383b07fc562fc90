// ZMODEM upload speed: our sender (build/zsend) against lrzsz's sz, both
// sending to rz over the same pair of pseudo-terminals and relay.
//  - open line: an 8 MiB random file, wall time and sender CPU seconds per MiB;
//  - a relay throttled to 115200 bit/s (11520 bytes/s): a random file and a
//    text file like the order, the payload's share of the bytes on the line
//    and of the line's limit over the transfer's time.
// A table comparing the two senders is printed after the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/zmodem/pty_link.h"

namespace {

using orderkit::zmodem::testing::PtyLink;

constexpr size_t kOpenFileBytes = 8u << 20;
constexpr size_t kThrottledFileBytes = 160u << 10;
constexpr int64_t kLineBytesPerSecond = 11520;  // 115200 bit/s, 10 bits a byte

struct Run {
  bool ok = false;
  double wall_s = 0;
  double cpu_s = 0;
  int64_t line_bytes = 0;  // sender to receiver
};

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

// One transfer of `bytes` as "payload.bin"; `ours` picks zsend, else sz.
Run Transfer(bool ours, const std::string& bytes, int64_t bytes_per_second) {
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
  pid_t sender;
  if (ours) {
    sender = t::StartChild({std::string(ORDERKIT_BINARY_DIR) + "/zsend", "--speed", "-1152",
                            link.SenderPath(), from.path() + "/payload.bin"},
                           "", -1, "/dev/null");
  } else {
    sender = t::StartChild({"sz", "-q", "payload.bin"}, from.path(), link.SenderFd(), "/dev/null");
  }
  const int limit_ms = bytes_per_second > 0 ? 600000 : 120000;
  const t::ChildResult s = t::WaitChild(sender, limit_ms);
  r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // rz sometimes lingers after sz has ended; the file decides.
  const t::ChildResult rr = t::WaitChild(rz, 3000);
  r.cpu_s = s.cpu_seconds;
  r.line_bytes = link.Forward().forwarded;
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
  state.counters["payload_per_line_byte"] = static_cast<double>(payload) / r.line_bytes;
  Results()[key].push_back(r);
}

void BM_OpenLine(benchmark::State& state) {
  const bool ours = state.range(0) == 1;
  static const std::string file = RandomBytes(kOpenFileBytes, 1);
  for (auto _ : state) {
    Record(state, std::string("open/") + (ours ? "ours" : "sz"), Transfer(ours, file, 0),
           file.size());
  }
}
BENCHMARK(BM_OpenLine)
    ->ArgName("ours")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_Throttled115200(benchmark::State& state) {
  const bool ours = state.range(0) == 1;
  const bool text = state.range(1) == 1;
  static const std::string random = RandomBytes(kThrottledFileBytes, 2);
  static const std::string order = OrderLikeText(kThrottledFileBytes);
  const std::string& file = text ? order : random;
  for (auto _ : state) {
    const Run r = Transfer(ours, file, kLineBytesPerSecond);
    Record(state, std::string("throttled/") + (text ? "text/" : "random/") + (ours ? "ours" : "sz"),
           r, file.size());
    state.counters["share_of_line_limit"] =
        static_cast<double>(file.size()) / (r.wall_s * kLineBytesPerSecond);
  }
}
BENCHMARK(BM_Throttled115200)
    ->ArgNames({"ours", "text"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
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

void PrintTable() {
  std::printf("\nZMODEM sender vs sz, both to rz over the same pty pair and relay (medians)\n");
  const Run* o = Median("open/ours");
  const Run* s = Median("open/sz");
  if (o && s) {
    const double mib = kOpenFileBytes / 1048576.0;
    std::printf(
        "open line, 8 MiB random: wall %.3f s vs %.3f s (ratio ours/sz %.2f); "
        "sender CPU %.4f vs %.4f s/MiB\n",
        o->wall_s, s->wall_s, o->wall_s / s->wall_s, o->cpu_s / mib, s->cpu_s / mib);
  }
  for (const char* kind : {"random", "text"}) {
    const Run* to = Median(std::string("throttled/") + kind + "/ours");
    const Run* ts = Median(std::string("throttled/") + kind + "/sz");
    if (!to || !ts) continue;
    const double n = kThrottledFileBytes;
    std::printf(
        "115200 bit/s, %3.0f KiB %-6s: payload/line bytes %.2f%% vs %.2f%%; "
        "share of line limit %.2f%% vs %.2f%%\n",
        n / 1024, kind, 100 * n / to->line_bytes, 100 * n / ts->line_bytes,
        100 * n / (to->wall_s * kLineBytesPerSecond), 100 * n / (ts->wall_s * kLineBytesPerSecond));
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
