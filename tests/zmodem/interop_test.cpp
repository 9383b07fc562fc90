// The sender tool against lrzsz's rz over a pair of pseudo-terminals.
// By hand: ZMODEM_TEST_SENDER=sz puts lrzsz's sz in our place to compare,
// ZMODEM_TEST_SEEDS=N gives the noisy line N runs, ZMODEM_TEST_TRACE=PATH
// writes the relay's traffic of each noisy run to PATH.<seed> (PATH.paced.<seed>
// for the paced one).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pty_link.h"
#include "receiver_fixture.h"
#include "serial/line_pacer.h"
#include "support/peer_program.h"
#include "zmodem/codec.h"
#include "zmodem/file_info.h"
#include "zmodem/protocol.h"

namespace orderkit::zmodem {
namespace {

using testing::ChildResult;
using testing::PtyLink;
using testing::PtyLinkRecord;
using testing::TempDir;

// The folders of a transfer, in memory: a paced line is only as steady as
// its ends, and rz writing onto a disk that other work keeps busy may stop
// reading for seconds, which the sender rightly takes for a stopped line.
class LineDir : public TempDir {
 public:
  LineDir() : TempDir("orderkit", orderkit::testing::MemoryTempParent()) {}
};

const std::string kZsend = std::string(ORDERKIT_BINARY_DIR) + "/zsend";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Transfer {
  ChildResult zsend, rz;
  std::string zsend_err, rz_err;
  PtyLink::Counts forward, back;
  double seconds = 0;  // until zsend ended
  // Throttled: the line time the relay offered from the sender's first
  // byte to zsend's end, without what the relay lost by running late.
  double line_seconds = 0;
  double lost_seconds = 0;
  // Which side a stopped line waited on: the relay not running, or rz not
  // reading.
  double relay_gap_seconds = 0;
  double rz_stall_seconds = 0;
};

// Sends `names` from `from` to rz running in `to`. Once the sender has
// ended, rz gets `rz_grace_ms` to end too.
Transfer RunTransfer(const TempDir& from, const TempDir& to, const std::vector<std::string>& names,
                     const std::vector<std::string>& rz_flags = {},
                     PtyLink::Options link_options = {}, int limit_ms = 30000,
                     const std::string& speed = "-1152", int rz_grace_ms = 15000) {
  Transfer t;
  PtyLink link(link_options);
  EXPECT_TRUE(link.ok());
  std::vector<std::string> rz = {"rz", "-q"};
  rz.insert(rz.end(), rz_flags.begin(), rz_flags.end());
  const pid_t rz_pid =
      testing::StartChild(rz, to.path(), link.ReceiverFd(), from.path() + "/rz.err");
  pid_t zs_pid;
  if (const char* other = std::getenv("ZMODEM_TEST_SENDER")) {  // e.g. "sz", to compare
    std::vector<std::string> cmd = {other};
    for (const std::string& n : names) cmd.push_back(n);
    zs_pid = testing::StartChild(cmd, from.path(), link.SenderFd(), from.path() + "/zsend.err");
  } else {
    std::vector<std::string> zsend = {kZsend, "--speed", speed, link.SenderPath()};
    for (const std::string& n : names) zsend.push_back(from.path() + "/" + n);
    zs_pid = testing::StartChild(zsend, "", -1, from.path() + "/zsend.err");
  }
  const auto start = std::chrono::steady_clock::now();
  t.zsend = testing::WaitChild(zs_pid, limit_ms);
  const auto end = std::chrono::steady_clock::now();
  t.seconds = std::chrono::duration<double>(end - start).count();
  t.lost_seconds = link.ForwardLostSeconds();
  t.relay_gap_seconds = link.LongestRelayGapSeconds();
  t.rz_stall_seconds = link.LongestReceiverStallSeconds();
  if (link.Forward().forwarded > 0) {
    t.line_seconds =
        std::chrono::duration<double>(end - link.FirstForward()).count() - t.lost_seconds;
  }
  t.rz = testing::WaitChild(rz_pid, t.zsend.exited ? rz_grace_ms : 1000);
  t.forward = link.Forward();
  t.back = link.Back();
  t.zsend_err = ReadAll(from.path() + "/zsend.err");
  t.rz_err = ReadAll(from.path() + "/rz.err");
  return t;
}

std::string AllByteValues(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i & 0xFF);
  return s;
}

TEST(Interop, FilesArriveByteIdenticalAtRz) {
  ASSERT_TRUE(orderkit::testing::PeerInstalled("rz", "lrzsz"));
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> rz_flags;
    std::string speed;
  } cases[] = {
      {"empty file", {{"empty.dat", ""}}, {}, "-1152"},
      {"one byte", {{"one.dat", "Z"}}, {}, "-1152"},
      {"1300 bytes", {{"order.dat", testing::PatternBytes(1300, 3)}}, {}, "-1152"},
      {"1300 bytes at 2400", {{"order.dat", testing::PatternBytes(1300, 4)}}, {}, "2400"},
      {"64 KiB all byte values", {{"all.bin", AllByteValues(65536)}}, {}, "-1152"},
      // The sender keeps to the line's speed: 192 KiB are 17 s at 115200 bit/s.
      {"192 KiB random", {{"random.bin", testing::PatternBytes(192 << 10, 5)}}, {}, "-1152"},
      {"batch of three",
       {{"a.dat", testing::PatternBytes(5000, 6)}, {"b.dat", ""}, {"c.dat", AllByteValues(3000)}},
       {},
       "-1152"},
      {"rz -e, all byte values", {{"all.bin", AllByteValues(65536)}}, {"-e"}, "-1152"},
      {"rz -e, batch",
       {{"x.dat", "@\r@\r\x01\x02"}, {"y.dat", testing::PatternBytes(9000, 7)}},
       {"-e"},
       "-1152"},
  };
  for (const auto& c : cases) {
    LineDir from, to;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.files) {
      from.Write(name, bytes);
      names.push_back(name);
    }
    const Transfer t = RunTransfer(from, to, names, c.rz_flags, {}, 30000, c.speed);
    EXPECT_TRUE(t.zsend.exited && t.zsend.exit_code == 0)
        << c.label << ": zsend " << t.zsend.exit_code << " " << t.zsend_err << " rz: " << t.rz_err;
    EXPECT_TRUE(t.rz.exited && t.rz.exit_code == 0)
        << c.label << ": rz " << t.rz.exit_code << " " << t.rz_err;
    for (const auto& [name, bytes] : c.files) {
      const std::string got = ReadAll(to.path() + "/" + name);
      EXPECT_EQ(got.size(), bytes.size()) << c.label << ": " << name;
      EXPECT_TRUE(got == bytes) << c.label << ": " << name << " differs";
    }
  }
}

// Seeds of a noisy-line test: `fixed` unless ZMODEM_TEST_SEEDS asks for
// more (by hand).
uint64_t NoisySeeds(uint64_t fixed) {
  const char* seeds = std::getenv("ZMODEM_TEST_SEEDS");
  return seeds ? std::strtoull(seeds, nullptr, 10) : fixed;
}

// The file of a noisy run, with a fixed date: the file header carries it,
// and a header of another length would move every later byte under the
// noise.
void WriteNoisyFile(TempDir& from, const std::string& data) {
  const std::string path = from.Write("noisy.bin", data);
  struct timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// With ZMODEM_TEST_TRACE=PATH a noisy run leaves its relay trace in
// PATH<suffix>.
void SaveTrace(const std::string& trace, const std::string& suffix) {
  if (const char* path = std::getenv("ZMODEM_TEST_TRACE"))
    std::ofstream(std::string(path) + suffix, std::ios::binary) << trace;
}

TEST(Interop, NoisyLineNeverYieldsAWrongFile) {
  ASSERT_TRUE(orderkit::testing::PeerInstalled("rz", "lrzsz"));
  const std::string data = testing::PatternBytes(64 * 1024, 11);
  int successes_through_noise = 0;
  const uint64_t seeds = NoisySeeds(5);
  for (uint64_t seed = 1; seed <= seeds; ++seed) {
    LineDir from, to;
    ASSERT_NO_FATAL_FAILURE(WriteNoisyFile(from, data));
    PtyLink::Options noise;
    noise.seed = seed;
    noise.corrupt_rate = 1.0 / 40000;
    noise.drop_rate = 1.0 / 60000;
    noise.unthrottled_room = 1024;
    std::string trace;
    if (std::getenv("ZMODEM_TEST_TRACE")) noise.trace = &trace;
    // rz has closed the file before it ends the batch, so a sender that is
    // done leaves it nothing to finish: when the closing "OO" was lost, rz
    // waiting for it is not waited for.
    const Transfer t = RunTransfer(from, to, {"noisy.bin"}, {}, noise, 60000, "-1152", 2000);
    SaveTrace(trace, "." + std::to_string(seed));
    const std::string got = ReadAll(to.path() + "/noisy.bin");
    const int hits = static_cast<int>(t.forward.corrupted + t.forward.dropped + t.back.corrupted +
                                      t.back.dropped);
    ASSERT_TRUE(t.zsend.exited) << "seed " << seed << ": zsend hung";
    std::printf("seed %d: zsend %d, rz %d, %d bytes hit, %.2f s\n", static_cast<int>(seed),
                t.zsend.exit_code, t.rz.exit_code, hits, t.seconds);
    if (t.zsend.exit_code == 0) {
      EXPECT_TRUE(got == data) << "seed " << seed << ": success reported for a wrong file ("
                               << got.size() << " bytes, " << hits << " bytes hit)";
      if (hits > 0 && got == data) ++successes_through_noise;
    } else {
      EXPECT_EQ(t.zsend_err, "-1\n") << "seed " << seed;
    }
  }
  EXPECT_GT(successes_through_noise, 0) << "no transfer got through the noise";
}

// The bytes our sender puts on the line for one file: ZRQINIT, ZFILE with
// its file information, a ZDATA header (CRC-32, as rz asks for) before
// every subpacket, the subpackets ending ZCRCE, ZEOF, ZFIN and "OO"; rz
// asks for no control escaping. The payload's share of these is the best
// share of the line limit a transfer of ours can reach.
double WireCeiling(const std::string& data, size_t block, const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  std::string start = EncodeHexHeader(ZRQINIT, {0, 0, 0, 0});
  HeaderBytes options = {0, 0, 0, 0};
  options[ZF1] = 1;
  start += EncodeBinaryHeader(ZFILE, options, 32, false);
  AppendDataSubpacket(start,
                      FileInfoSubpacket("paced.bin", static_cast<uint32_t>(data.size()),
                                        ZDateSecondsOfFileTime(st.st_mtime), 1, data.size()),
                      ZCRCW, 32, false);
  int64_t total = static_cast<int64_t>(start.size());
  for (size_t off = 0; off < data.size(); off += block) {
    std::string out =
        EncodeBinaryHeader(ZDATA, OffsetHeader(static_cast<uint32_t>(off)), 32, false);
    AppendDataSubpacket(out, std::string_view(data).substr(off, block), ZCRCE, 32, false);
    total += static_cast<int64_t>(out.size());
  }
  total += static_cast<int64_t>(
      EncodeBinaryHeader(ZEOF, OffsetHeader(static_cast<uint32_t>(data.size())), 32, false).size());
  total += static_cast<int64_t>(EncodeBinaryHeader(ZFIN, {0, 0, 0, 0}, 32, false).size()) + 2;
  return static_cast<double>(data.size()) / static_cast<double>(total);
}

// A line that carries the port's own speed: the sender finishes (the
// kernel holds no hidden buffer that outlasts its waits) and keeps the line
// full, so the share of the line limit comes within 0.5 % of the ceiling.
void PacedTransfer(const std::string& speed, int64_t bytes_per_second, size_t size, size_t block,
                   double min_of_ceiling = 0.995) {
  LineDir from, to;
  const std::string data = testing::PatternBytes(size, 21);
  from.Write("paced.bin", data);
  PtyLink::Options paced;
  paced.bytes_per_second = bytes_per_second;
  const Transfer t = RunTransfer(from, to, {"paced.bin"}, {}, paced, 150000, speed);
  EXPECT_TRUE(t.zsend.exited && t.zsend.exit_code == 0)
      << "zsend " << t.zsend.exit_code << " " << t.zsend_err << " after " << t.seconds
      << " s; longest the relay did not run " << t.relay_gap_seconds
      << " s, longest rz read nothing " << t.rz_stall_seconds << " s";
  EXPECT_TRUE(t.rz.exited && t.rz.exit_code == 0) << "rz " << t.rz.exit_code << " " << t.rz_err;
  EXPECT_TRUE(ReadAll(to.path() + "/paced.bin") == data) << "the file differs";
  // Over the line time the relay really offered: a relay thread that a
  // loaded machine does not run for a while, and rz's start-up, are no
  // time the sender could have used.
  ASSERT_GT(t.line_seconds, 0);
  const double share = static_cast<double>(size) / (t.line_seconds * bytes_per_second);
  const double ceiling = WireCeiling(data, block, from.path() + "/paced.bin");
  std::printf(
      "%lld bit/s, %zu KiB: %.1f s (%.1f s of line time, %.3f s lost by the relay), share of the "
      "line limit %.2f%%, ceiling %.2f%%; longest relay gap %.3f s, longest rz stall %.3f s\n",
      static_cast<long long>(bytes_per_second * 10), size / 1024, t.seconds, t.line_seconds,
      t.lost_seconds, 100 * share, 100 * ceiling, t.relay_gap_seconds, t.rz_stall_seconds);
  EXPECT_GE(share, ceiling * min_of_ceiling);
  // Whether the relay paced at all is judged on the whole time from the
  // first byte: the lost time is an estimate, and taking it off can only
  // make a paced transfer look faster than its line.
  const double share_of_wall =
      static_cast<double>(size) / ((t.line_seconds + t.lost_seconds) * bytes_per_second);
  EXPECT_LE(share_of_wall, ceiling * 1.001) << "faster than the line: the relay did not pace";
}

TEST(InteropPaced, SixtyFourKiBAt9600CompleteAtTheLinesSpeed) {
  ASSERT_TRUE(orderkit::testing::PeerInstalled("rz", "lrzsz"));
  PacedTransfer("9600", 960, 64 << 10, 1024);
}

TEST(InteropPaced, SixteenKiBAt2400CompleteAtTheLinesSpeed) {
  ASSERT_TRUE(orderkit::testing::PeerInstalled("rz", "lrzsz"));
  PacedTransfer("2400", 240, 16 << 10, 512);
}

// The faster speeds a modem is driven at, each with a file larger than what
// a pty's kernel buffer would hide. A pause of a loaded machine weighs more
// in these shorter transfers, so the share is held to 2 % of the ceiling.
struct PacedSpeed {
  const char* code;
  int64_t bytes_per_second;
  size_t size;
};

class InteropPacedSpeeds : public ::testing::TestWithParam<PacedSpeed> {};

TEST_P(InteropPacedSpeeds, UploadCompletesAtTheLinesSpeed) {
  ASSERT_TRUE(orderkit::testing::PeerInstalled("rz", "lrzsz"));
  const PacedSpeed& p = GetParam();
  PacedTransfer(p.code, p.bytes_per_second, p.size, 1024, 0.98);
}

INSTANTIATE_TEST_SUITE_P(ModemSpeeds, InteropPacedSpeeds,
                         ::testing::Values(PacedSpeed{"19200", 1920, 32 << 10},
                                           PacedSpeed{"-384", 3840, 64 << 10},
                                           PacedSpeed{"-576", 5760, 64 << 10},
                                           PacedSpeed{"-1152", 11520, 64 << 10}),
                         [](const ::testing::TestParamInfo<PacedSpeed>& i) {
                           return std::to_string(i.param.bytes_per_second * 10);
                         });

// A request for an offset that reached the sender, and the bytes of the
// sender's that the line carried from then until the header that answers
// it (ZDATA at that offset, or ZEOF there); npos when none came.
struct Answer {
  uint32_t offset = 0;
  size_t carried = std::string::npos;
};

// Each good ZRPOS that reached the sender and was not a repeat of the one
// just before it (those answer subpackets already under way).
std::vector<Answer> RepositionAnswers(const PtyLinkRecord& r) {
  std::vector<Answer> answers;
  const std::string start =
      "**\x18"
      "B";
  constexpr size_t kHexHeader = 18;  // up to the end of its CRC
  int last_type = -1;
  uint32_t last_offset = 0;
  for (size_t pos = r.back.find(start);
       pos != std::string::npos && pos + kHexHeader <= r.back.size();
       pos = r.back.find(start, pos + 1)) {
    const std::string hex = r.back.substr(pos + 4, 10);
    if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    const int type = std::stoi(hex.substr(0, 2), nullptr, 16);
    HeaderBytes data{};
    for (int i = 0; i < 4; ++i) {
      data[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 + 2 * i, 2), nullptr, 16));
    }
    if (r.back.compare(pos, kHexHeader, EncodeHexHeader(type, data), 0, kHexHeader) != 0) {
      continue;  // hit by the noise: the sender did not take it
    }
    const uint32_t offset = HeaderOffset(data);
    const bool repeat = type == ZRPOS && last_type == ZRPOS && last_offset == offset;
    last_type = type;
    last_offset = offset;
    if (type != ZRPOS || repeat) continue;
    size_t arrived = r.forward.size();
    for (const PtyLinkRecord::Mark& m : r.marks) {
      if (m.back_end >= pos + kHexHeader) {
        arrived = m.forward_read;
        break;
      }
    }
    Answer a;
    a.offset = offset;
    for (const int answer_type : {ZDATA, ZEOF}) {
      const size_t at =
          r.forward.find(EncodeBinaryHeader(answer_type, OffsetHeader(offset), 32, false), arrived);
      if (at != std::string::npos && (a.carried == std::string::npos || at - arrived < a.carried)) {
        a.carried = at - arrived;
      }
    }
    answers.push_back(a);
  }
  return answers;
}

// On a noisy line at the port's own speed, a reposition is not held up by
// what was queued before it: from the moment the ZRPOS reaches the sender
// until the header for the offset it asks for, the line carries no more
// than the device's lead (what the kernel may hold when the request comes),
// the relay's own read of 64 bytes, and the bytes that close the frame the
// flush cut. Without the flush it would carry the whole queue
// (one to two subpackets, over a second at 9600 bit/s).
TEST(InteropPaced, NoisyLineResendsFromTheRequestedOffsetAtOnce) {
  ASSERT_TRUE(orderkit::testing::PeerInstalled("rz", "lrzsz"));
  serial::LinePacer pacer;
  pacer.SetLine(9600, 10);
  std::string closing(12, 'A');
  AppendDataSubpacket(closing, {}, ZCRCE, 32, false);
  const size_t bound = static_cast<size_t>(pacer.LeadBytes()) + 64 + closing.size();
  const std::string data = testing::PatternBytes(16 << 10, 31);
  int repositions = 0;
  const uint64_t seeds = NoisySeeds(2);
  for (uint64_t seed = 1; seed <= seeds; ++seed) {
    LineDir from, to;
    ASSERT_NO_FATAL_FAILURE(WriteNoisyFile(from, data));
    PtyLinkRecord record;
    PtyLink::Options noise;
    noise.bytes_per_second = 960;
    noise.seed = seed;
    noise.corrupt_rate = 1.0 / 8000;
    noise.drop_rate = 1.0 / 20000;
    noise.record = &record;
    std::string trace;
    if (std::getenv("ZMODEM_TEST_TRACE")) noise.trace = &trace;
    const Transfer t = RunTransfer(from, to, {"noisy.bin"}, {}, noise, 120000, "9600", 2000);
    SaveTrace(trace, ".paced." + std::to_string(seed));
    EXPECT_TRUE(t.zsend.exited && t.zsend.exit_code == 0)
        << "seed " << seed << ": zsend " << t.zsend.exit_code << " " << t.zsend_err;
    EXPECT_TRUE(ReadAll(to.path() + "/noisy.bin") == data) << "seed " << seed << ": file differs";
    std::printf("seed %d: %.1f s, %lld bytes hit; carried before the answer (bound %zu):",
                static_cast<int>(seed), t.seconds,
                static_cast<long long>(t.forward.corrupted + t.forward.dropped + t.back.corrupted +
                                       t.back.dropped),
                bound);
    for (const Answer& a : RepositionAnswers(record)) {
      std::printf(" %u:%zd", a.offset,
                  a.carried == std::string::npos ? -1 : static_cast<ssize_t>(a.carried));
      EXPECT_LE(a.carried, bound) << "seed " << seed << ": ZRPOS " << a.offset;
      if (a.offset > 0) ++repositions;
    }
    std::printf("\n");
  }
  EXPECT_GT(repositions, 0) << "the noise asked for no reposition";
}

}  // namespace
}  // namespace orderkit::zmodem
