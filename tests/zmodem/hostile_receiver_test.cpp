// Receivers that keep an upload busy without taking it any further, on the
// manual clock: each is given up within its bound, the way a silent one is,
// while one that moves on slowly but steadily is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "receiver_fixture.h"
#include "zmodem/protocol.h"
#include "zmodem/sender.h"

namespace orderkit::zmodem {
namespace {

using testing::PatternBytes;
using testing::ScriptedReceiver;
using testing::SenderRig;
using testing::SentFrame;
using testing::TempDir;

constexpr uint32_t kFileSize = 5000;
// Turns a receiver takes at most; then it is silent, so a sender that
// never gives up on it still ends, after its five header time-outs.
constexpr int kMaxTurns = 3000;

// What the receiver does at each of its turns, once the file is announced
// (kZrqinit: from the start).
enum class Asks {
  kZrqinit,          // ZRQINIT, as a line that echoes ours does
  kPosition,         // ZRPOS(offset), whatever it was sent
  kZrinitAfterData,  // takes the file, then ZRINIT, never ZFIN
  kChallenge,        // ZCHALLENGE
  kPositionFurther,  // ZRPOS `offset` bytes past the last one, up to the end
};

struct HostileCase {
  const char* what;
  Asks asks;
  uint32_t offset;
  int64_t turn_ms;  // the receiver's turns come this far apart
  int16_t status;
  // From the file's announcement (kZrqinit: the start) to the end of the
  // upload.
  int64_t min_ms, max_ms;
};

// A ZRPOS for an offset already reached is allowed 100 times in a row, our
// ZFIN goes out five times, and 50 s without progress end any loop: a
// request that takes the file (the first ZRPOS) or goes past the best
// offset so far is progress, and so is data that never went out before.
const HostileCase kCases[] = {
    // 100 requests in a row, well before the 50 s.
    {"ZRPOS(0) every 0.3 s", Asks::kPosition, 0, 300, -1, 0, 35000},
    {"ZRPOS(2048) every 0.3 s", Asks::kPosition, 2048, 300, -1, 0, 35000},
    // 50 s after the first request, which took the file, within a turn.
    {"ZRPOS(0) every 9 s", Asks::kPosition, 0, 9000, -1, 59000, 68250},
    // The fifth ZFIN is the last.
    {"ZRINIT every 0.3 s after the data", Asks::kZrinitAfterData, 0, 300, -1, 0, 1800},
    {"ZRINIT every 9 s after the data", Asks::kZrinitAfterData, 0, 9000, -1, 36000, 45250},
    // 50 s after the announcement, or the start.
    {"ZCHALLENGE every 0.3 s", Asks::kChallenge, 0, 300, -1, 50000, 50550},
    {"ZRQINIT every 0.3 s", Asks::kZrqinit, 0, 300, -1, 50000, 50550},
    // 50 requests, each past the last, over 150 s: neither bound is reached.
    {"ZRPOS 100 bytes further every 3 s", Asks::kPositionFurther, 100, 3000, 0, 150000, 160000},
};

TEST(HostileReceiver, IsGivenUpWithinItsBoundUnlessItMovesOn) {
  for (const HostileCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string data = PatternBytes(kFileSize, 41);
    dir.Write("f.bin", data);
    SenderRig rig;
    int64_t hostile_from = c.asks == Asks::kZrqinit ? rig.clock.MonotonicMs() : -1;
    int turns = 0;
    uint32_t asked = 0;
    bool cancelled = false;
    rig.receiver->intercept = [&](const SentFrame& f, ScriptedReceiver& rx) {
      if (f.kind == SentFrame::kCancel) cancelled = true;
      if (hostile_from < 0 && f.kind == SentFrame::kBinary && f.type == ZFILE)
        hostile_from = rig.clock.MonotonicMs();
      if (hostile_from < 0) return false;
      switch (c.asks) {
        case Asks::kZrinitAfterData:
          // The file is taken as usual; the batch is never ended.
          return f.kind == SentFrame::kBinary && f.type == ZFIN;
        case Asks::kPositionFurther:
          if (f.kind == SentFrame::kBinary && f.type == ZEOF && turns > 0 && asked == kFileSize &&
              f.Offset() == kFileSize) {
            rx.SendHex(ZRINIT, {0, 0, 0, rx.zrinit_flags});
            return true;
          }
          // The end of the batch goes as usual.
          return !(f.kind == SentFrame::kBinary && f.type == ZFIN) &&
                 f.kind != SentFrame::kOverAndOut;
        default:
          return true;  // it takes nothing of what it is sent
      }
    };
    rig.receiver->on_wait = [&](ScriptedReceiver& rx) {
      if (hostile_from < 0 || cancelled || turns >= kMaxTurns) return;
      switch (c.asks) {
        case Asks::kZrqinit:
          rig.clock.Advance(c.turn_ms);
          rx.SendHex(ZRQINIT, {0, 0, 0, 0});
          break;
        case Asks::kPosition:
          rig.clock.Advance(c.turn_ms);
          rx.SendPosition(ZRPOS, c.offset);
          break;
        case Asks::kZrinitAfterData:
          if (rx.files.empty() || !rx.files[0].complete) return;
          rig.clock.Advance(c.turn_ms);
          rx.SendHex(ZRINIT, {0, 0, 0, rx.zrinit_flags});
          break;
        case Asks::kChallenge:
          rig.clock.Advance(c.turn_ms);
          rx.SendHex(ZCHALLENGE, {1, 2, 3, 4});
          break;
        case Asks::kPositionFurther:
          if (turns > 0 && asked == kFileSize) return;
          rig.clock.Advance(c.turn_ms);
          if (turns > 0) asked = std::min(asked + c.offset, kFileSize);
          rx.SendPosition(ZRPOS, asked);
          break;
      }
      ++turns;
    };
    const auto r = rig.Send({dir.path() + "/f.bin"});
    ASSERT_GE(hostile_from, 0) << "the file was never announced";
    const int64_t took = rig.clock.MonotonicMs() - hostile_from;
    const size_t zdata = rig.receiver->FramesOf(SentFrame::kBinary, ZDATA).size();
    const size_t zfin = rig.receiver->FramesOf(SentFrame::kBinary, ZFIN).size();
    std::printf("%s: status %d after %.1f s, %d turns, %zu ZDATA, %zu ZFIN\n", c.what, r.status,
                took / 1000.0, turns, zdata, zfin);
    EXPECT_EQ(r.status, c.status) << turns << " turns";
    EXPECT_GE(took, c.min_ms) << turns << " turns";
    EXPECT_LE(took, c.max_ms) << turns << " turns";
    EXPECT_EQ(r.hooks.back(), kHookTransferEnd);
    EXPECT_LE(zfin, 5u);
    if (c.status == 0) {
      EXPECT_TRUE(rig.receiver->got_over_and_out);
    } else {
      ASSERT_FALSE(rig.receiver->frames.empty());
      EXPECT_EQ(rig.receiver->frames.back().kind, SentFrame::kCancel);
    }
  }
}

}  // namespace
}  // namespace orderkit::zmodem
