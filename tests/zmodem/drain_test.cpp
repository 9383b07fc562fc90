// The transfer's waits on the transmit queue fail only on a line that has
// stopped moving, never on one that moves slowly: a line whose speed is
// set by the test on the manual clock.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/unique_fd.h"
#include "serial/com_service.h"
#include "serial/line_pacer.h"
#include "zmodem/wire.h"

namespace orderkit::zmodem {
namespace {

// A line that carries `bytes_per_second` of virtual time (0: it has
// stopped). Its descriptor is a socket nobody reads; the pacer says what
// the line takes.
class ClockedLine final : public serial::Device {
 public:
  explicit ClockedLine(int32_t bytes_per_second) : rate_(bytes_per_second) {
    int fds[2] = {-1, -1};
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds);
    near_.Reset(fds[0]);
    far_.Reset(fds[1]);
    pacer_.SetLine(std::max(rate_, 1) * 10, 10);
  }
  int Fd() const override { return near_.Get(); }
  int Configure(const serial::LineSettings&) override { return 0; }
  ssize_t Read(uint8_t*, size_t) override { return 0; }
  ssize_t Write(const uint8_t* buf, size_t size) override {
    const ssize_t n = ::send(near_.Get(), buf, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      pacer_.Sent(n, asked_ms_);
      // The far end takes what the line carried; nothing piles up.
      char sink[4096];
      while (::recv(far_.Get(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
    }
    return n < 0 ? 0 : n;
  }
  int64_t WriteRoom(int64_t now_ms, int64_t& retry_ms, int64_t waiting) override {
    asked_ms_ = now_ms;
    if (rate_ == 0) {
      retry_ms = now_ms + 1000;
      return 0;
    }
    return pacer_.Room(now_ms, -1, retry_ms, waiting);
  }
  void FlushBuffers() override {}
  int SetDtr(bool) override { return 0; }
  int SetRts(bool) override { return 0; }
  int GetControlLines(serial::ControlLines& l) override {
    l = {true, true};
    return 0;
  }
  int GetModemLines(serial::ModemLines& l) override {
    l = {true, false, true, true};
    return 0;
  }

 private:
  const int32_t rate_;
  platform::UniqueFd near_, far_;
  serial::LinePacer pacer_;
  int64_t asked_ms_ = 0;
};

class OneLine final : public serial::DeviceFactory {
 public:
  explicit OneLine(int32_t rate) : rate_(rate) {}
  int Probe(int, bool) override { return 0; }
  std::unique_ptr<serial::Device> Open(int, int& err) override {
    err = 0;
    return std::make_unique<ClockedLine>(rate_);
  }

 private:
  int32_t rate_;
};

struct DrainRun {
  bool drained = false;
  int64_t virtual_ms = 0;
};

// Queues `bytes` and waits for the wire's drain; every wait moves the
// manual clock on by at most half a second, then gives the I/O thread
// (real time) a moment to use what that time let through.
DrainRun Drain(int32_t bytes_per_second, int bytes) {
  platform::ManualClock clock;
  serial::ComService com(std::make_unique<OneLine>(bytes_per_second), clock);
  int16_t st = 0;
  com.ComOpen(1, 2400, 0, 1, 8, st);
  EXPECT_EQ(st, 0);
  ZWire wire(com, 1, clock);
  wire.StartTransfer();
  wire.SetInputWait([&](int64_t until_ms) {
    const int32_t before = com.TxQueued(1);
    clock.AdvanceTo(std::min(until_ms, clock.MonotonicMs() + 500));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (com.TxQueued(1) == before && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  wire.ZSendRaw(std::string(static_cast<size_t>(bytes), 'd'));
  const int64_t start = clock.MonotonicMs();
  DrainRun r;
  r.drained = wire.Drain();
  r.virtual_ms = clock.MonotonicMs() - start;
  EXPECT_EQ(r.drained, !wire.LineStuck());
  com.ComClose(1, st);
  return r;
}

TEST(Drain, ALineThatMovesSlowlyButSteadilyNeverTimesOut) {
  // 2000 bytes at 50 bytes a second: 40 s, eight times the stall limit.
  const DrainRun r = Drain(50, 2000);
  EXPECT_TRUE(r.drained) << "gave up after " << r.virtual_ms << " ms of a moving line";
  EXPECT_GE(r.virtual_ms, (2000 - 64) * 1000 / 50 - 1000) << "faster than the line";
}

TEST(Drain, ALineThatStopsTimesOutWithinItsBound) {
  const DrainRun r = Drain(0, 2000);
  EXPECT_FALSE(r.drained);
  EXPECT_GE(r.virtual_ms, kStallLimitMs);
  EXPECT_LE(r.virtual_ms, kStallLimitMs + 500);
}

// A stream of equal subpackets through ZSendData on a line of the given
// speed: the most bytes the queue held after a subpacket went in, and how
// many subpackets had to wait for the line first.
struct StreamRun {
  bool ok = true;
  int max_queued = 0;
  int waits = 0;   // calls of the wait (a slow I/O thread makes more)
  int waited = 0;  // subpackets that waited
};

StreamRun StreamSubpackets(int16_t speed, int32_t bytes_per_second, int block, int count) {
  platform::ManualClock clock;
  serial::ComService com(std::make_unique<OneLine>(bytes_per_second), clock);
  int16_t st = 0;
  com.ComOpen(1, speed, 0, 1, 8, st);
  EXPECT_EQ(st, 0);
  ZWire wire(com, 1, clock);
  wire.StartTransfer();
  wire.CrcMode = 32;
  StreamRun r;
  wire.SetInputWait([&](int64_t until_ms) {
    ++r.waits;
    const int32_t before = com.TxQueued(1);
    clock.AdvanceTo(std::min(until_ms, clock.MonotonicMs() + 500));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (com.TxQueued(1) == before && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const std::string data(static_cast<size_t>(block), 'x');
  for (int i = 0; i < count; ++i) {
    const int waits_before = r.waits;
    r.ok = wire.ZSendData(data, ZCRCE, block) && r.ok;
    if (r.waits > waits_before) ++r.waited;
    r.max_queued = std::max(r.max_queued, static_cast<int>(com.TxQueued(1)));
  }
  com.ComClose(1, st);
  return r;
}

// After the wait down to one block the sender tops the queue up with
// kTopUpMs of line time and no more: on a slow line that is one subpacket
// at a time, as the brake of one block asks; on a fast one a few go in
// per wait, so the sender is not woken for every subpacket.
TEST(SubpacketStream, TheQueueHoldsAtMostABlockAndTheTopUpAndAFastLineBatches) {
  struct Case {
    int16_t speed;
    int32_t bytes_per_second;
    int block;
    int count;
    bool batches;
  } cases[] = {{2400, 240, 512, 24, false}, {-1152, 11520, 1024, 64, true}};
  for (const Case& c : cases) {
    const StreamRun r = StreamSubpackets(c.speed, c.bytes_per_second, c.block, c.count);
    const int top_up = static_cast<int>(c.bytes_per_second * kTopUpMs / 1000);
    const int subpacket = c.block + 2 + 8;  // data, ZDLE and end code, an escaped CRC at most
    EXPECT_TRUE(r.ok) << c.speed;
    EXPECT_GT(r.max_queued, c.block) << c.speed << ": the queue never held more than a block";
    EXPECT_LE(r.max_queued, c.block + top_up + subpacket)
        << c.speed << ": the sender queued past one block and the top-up";
    if (c.batches) {
      EXPECT_LE(r.waited, c.count * 2 / 3) << "a wait for nearly every subpacket";
    } else {
      EXPECT_GE(r.waited, c.count - 2) << "more than one subpacket per wait on a slow line";
    }
  }
}

}  // namespace
}  // namespace orderkit::zmodem
