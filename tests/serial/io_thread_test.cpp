// The I/O thread against a scripted device: bytes the device holds that
// its descriptor does not announce, and output it holds until its
// descriptor is ready.
#include "serial/io_thread.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "platform/unique_fd.h"
#include "serial/line_pacer.h"
#include "support/wait_until.h"

namespace orderkit::serial {
namespace {

using orderkit::testing::WaitUntil;

// A device over one end of a socket pair. Its Read takes bytes it holds
// first (they make the socket no readable), then the socket's. Its Write
// takes what it is given and may hold it back, as a TLS session does.
class ScriptedDevice final : public Device {
 public:
  ScriptedDevice() {
    int fds[2] = {-1, -1};
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds);
    near_ = platform::UniqueFd(fds[0]);
    far_ = platform::UniqueFd(fds[1]);
  }

  int Fd() const override { return near_.Get(); }
  int Configure(const LineSettings&) override { return 0; }
  ssize_t Read(uint8_t* buf, size_t size) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++reads_;
    if (!held_in_.empty()) {
      const size_t n = std::min(size, held_in_.size());
      held_in_.copy(reinterpret_cast<char*>(buf), n);
      held_in_.erase(0, n);
      return static_cast<ssize_t>(n);
    }
    const ssize_t n = ::recv(near_.Get(), buf, size, MSG_DONTWAIT);
    return n > 0 ? n : 0;
  }
  ssize_t Write(const uint8_t* buf, size_t size) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++writes_;
    if (held_events_ != 0) return 0;  // nothing more until the held bytes are out
    written_.append(reinterpret_cast<const char*>(buf), size);
    held_events_ = hold_with_;
    return static_cast<ssize_t>(size);
  }
  void FlushBuffers() override {}
  bool HasBuffered() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return !held_in_.empty() || claims_buffered_;
  }
  short HeldOutputEvents() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return held_events_;
  }
  int SendHeld() override {
    std::lock_guard<std::mutex> lock(mu_);
    ++sends_held_;
    held_events_ = 0;
    return 0;
  }
  int SetDtr(bool) override { return 0; }
  int SetRts(bool) override { return 0; }
  int GetControlLines(ControlLines& l) override {
    l = {};
    return 0;
  }
  int GetModemLines(ModemLines& l) override {
    l = {};
    return 0;
  }

  // Bytes Read gives before the socket's.
  void HoldInput(std::string bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    held_in_ = std::move(bytes);
  }
  // Says it holds bytes and has none (a device that is wrong about it).
  void ClaimBuffered() {
    std::lock_guard<std::mutex> lock(mu_);
    claims_buffered_ = true;
  }
  // Every write is held back until these poll events come.
  void HoldWritesFor(short events) {
    std::lock_guard<std::mutex> lock(mu_);
    hold_with_ = events;
  }
  int reads() const { return Get(reads_); }
  int writes() const { return Get(writes_); }
  int sends_held() const { return Get(sends_held_); }
  std::string held_input() const {
    std::lock_guard<std::mutex> lock(mu_);
    return held_in_;
  }
  int far() const { return far_.Get(); }

 private:
  int Get(const int& v) const {
    std::lock_guard<std::mutex> lock(mu_);
    return v;
  }
  mutable std::mutex mu_;
  platform::UniqueFd near_, far_;
  std::string held_in_;
  bool claims_buffered_ = false;
  short hold_with_ = 0;
  short held_events_ = 0;
  std::string written_;
  int reads_ = 0, writes_ = 0, sends_held_ = 0;
};

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + i / 256);
  return s;
}

// What the thread does in a short stretch of real time when nothing moves:
// a thread that waits does nothing, one that spins does thousands.
template <typename Count>
int CountOver(Count count, int ms) {
  const int before = count();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return count() - before;
}

class IoThreadTest : public ::testing::Test {
 protected:
  ScriptedDevice* Start(int rx_size = 12000) {
    auto device = std::make_unique<ScriptedDevice>();
    ScriptedDevice* dev = device.get();
    setup_(*dev);
    io_ = std::make_unique<IoThread>(clock_, 16384, rx_size);
    io_->Start(std::move(device));
    return dev;
  }
  void TearDown() override {
    if (io_) io_->Stop();
  }
  std::function<void(ScriptedDevice&)> setup_ = [](ScriptedDevice&) {};
  platform::ManualClock clock_;
  std::unique_ptr<IoThread> io_;
};

// Bytes the device holds beyond one read (4 KiB), with a socket that
// never polls readable: all of them reach the receive queue, in order.
TEST_F(IoThreadTest, BytesTheDeviceHoldsAreReadWithoutTheSocketAnnouncingThem) {
  const std::string held = Bytes(10000);
  setup_ = [&](ScriptedDevice& d) { d.HoldInput(held); };
  ScriptedDevice* dev = Start();
  EXPECT_TRUE(WaitUntil([&] { return io_->RxCount() == static_cast<int>(held.size()); }))
      << io_->RxCount() << " of " << held.size();
  EXPECT_TRUE(io_->Read(16384) == held) << "not the bytes held, in order";
  EXPECT_EQ(io_->Overruns(), 0);
  EXPECT_EQ(dev->held_input().size(), 0u);
}

// A full receive queue does not stop the reading: what does not fit is
// an overrun, as on any line, and the thread then waits.
TEST_F(IoThreadTest, HeldBytesBeyondAFullReceiveQueueAreOverrunsNotASpin) {
  setup_ = [](ScriptedDevice& d) { d.HoldInput(Bytes(20000)); };
  ScriptedDevice* dev = Start(8192);
  EXPECT_TRUE(WaitUntil([&] { return dev->held_input().empty(); }));
  EXPECT_TRUE(WaitUntil([&] { return io_->Overruns() == 20000 - 8192; })) << io_->Overruns();
  EXPECT_EQ(io_->RxCount(), 8192);
  EXPECT_LE(CountOver([&] { return dev->reads(); }, 50), 1);
}

// A device that says it holds bytes and then has none is read once and
// then waited for on its descriptor, not read in a loop.
TEST_F(IoThreadTest, ADeviceWrongAboutHeldBytesCostsNoSpin) {
  setup_ = [](ScriptedDevice& d) { d.ClaimBuffered(); };
  ScriptedDevice* dev = Start();
  EXPECT_TRUE(WaitUntil([&] { return dev->reads() >= 1; }));
  EXPECT_LE(CountOver([&] { return dev->reads(); }, 50), 1);
  // Bytes on the socket still come through.
  ASSERT_EQ(::send(dev->far(), "ok", 2, MSG_NOSIGNAL), 2);
  EXPECT_TRUE(WaitUntil([&] { return io_->RxCount() == 2; }));
}

// A write the device took and holds is finished once its descriptor has
// the events it asked for, with nothing else written after it; while it
// waits for them the thread does not spin on the queue's own readiness.
TEST_F(IoThreadTest, OutputTheDeviceHoldsIsSentWhenItsEventsComeWithNoFurtherWrite) {
  struct Case {
    const char* name;
    short events;
  };
  for (const Case& c : {Case{"writable", POLLOUT}, Case{"readable first", POLLIN}}) {
    SCOPED_TRACE(c.name);
    setup_ = [&](ScriptedDevice& d) { d.HoldWritesFor(c.events); };
    ScriptedDevice* dev = Start();
    const std::string first = Bytes(100), second = Bytes(50);
    // The first goes to the device at once and is held; the second waits
    // in the queue behind it.
    ASSERT_TRUE(io_->Write(reinterpret_cast<const uint8_t*>(first.data()), 100));
    ASSERT_TRUE(io_->Write(reinterpret_cast<const uint8_t*>(second.data()), 50));
    if (c.events == POLLIN) {
      // The socket is writable all along: waiting for POLLOUT would spin.
      EXPECT_LE(CountOver([&] { return dev->writes(); }, 50), 2);
      EXPECT_EQ(dev->sends_held(), 0);
      ASSERT_EQ(::send(dev->far(), "x", 1, MSG_NOSIGNAL), 1);
    }
    EXPECT_TRUE(WaitUntil([&] { return dev->sends_held() >= 1; }));
    int64_t sent = 0;
    int queued = 0;
    EXPECT_TRUE(WaitUntil([&] {
      io_->PeekTxCount(sent, queued);
      return queued == 0;
    }));
    io_->Stop();
    io_.reset();
  }
}

// A waiter that hands the queue over goes on once the device has sent
// what it held, with time standing still: the held bytes, not the clock,
// were what it waited for.
TEST_F(IoThreadTest, AWaiterThatSendsGoesOnOnceHeldOutputIsOut) {
  // Held until the socket is readable, so the waiter meets them held.
  setup_ = [](ScriptedDevice& d) { d.HoldWritesFor(POLLIN); };
  ScriptedDevice* dev = Start();
  io_->SetWaiterSends(true);
  const std::string first = Bytes(100), second = Bytes(50);
  ASSERT_TRUE(io_->Write(reinterpret_cast<const uint8_t*>(first.data()), 100));
  ASSERT_TRUE(io_->Write(reinterpret_cast<const uint8_t*>(second.data()), 50));
  std::atomic<bool> returned{false};
  bool drained = false;
  std::thread waiter([&] {
    drained = io_->WaitTxQueuedAtMost(0, clock_.MonotonicMs() + 60000);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned) << "the held bytes are not out yet";
  ASSERT_EQ(::send(dev->far(), "x", 1, MSG_NOSIGNAL), 1);
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); })) << "the waiter slept on";
  if (!returned) clock_.Advance(60000);
  waiter.join();
  EXPECT_TRUE(drained);
  EXPECT_GE(dev->sends_held(), 1);
}

// A line at 115200 bit/s behind a lead kept by the pacer, as a pty is: the
// kernel holds at most `capacity` bytes, so a write the lead has room for
// may be taken only in part. Records which threads wrote.
class LeadDevice final : public Device {
 public:
  LeadDevice(const platform::Clock& clock, int64_t capacity) : clock_(clock), capacity_(capacity) {
    int fds[2] = {-1, -1};
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds);
    near_ = platform::UniqueFd(fds[0]);
    far_ = platform::UniqueFd(fds[1]);
    pacer_.SetLine(115200, 10);
  }
  int Fd() const override { return near_.Get(); }
  int Configure(const LineSettings&) override { return 0; }
  ssize_t Read(uint8_t* buf, size_t size) override {
    const ssize_t n = ::recv(near_.Get(), buf, size, MSG_DONTWAIT);
    return n > 0 ? n : 0;
  }
  ssize_t Write(const uint8_t*, size_t size) override {
    std::lock_guard<std::mutex> lock(mu_);
    const int64_t now = clock_.MonotonicMs();
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(size),
                                        std::max<int64_t>(capacity_ - pacer_.Ahead(now), 0));
    pacer_.Sent(n, now);
    taken_ += n;
    writers_.insert(std::this_thread::get_id());
    return static_cast<ssize_t>(n);
  }
  int64_t WriteRoom(int64_t now_ms, int64_t& retry_ms, int64_t waiting) override {
    std::lock_guard<std::mutex> lock(mu_);
    return pacer_.Room(now_ms, -1, retry_ms, waiting);
  }
  void FlushBuffers() override {}
  int SetDtr(bool) override { return 0; }
  int SetRts(bool) override { return 0; }
  int GetControlLines(ControlLines& l) override {
    l = {};
    return 0;
  }
  int GetModemLines(ModemLines& l) override {
    l = {};
    return 0;
  }

  // True when the lead has room now.
  bool HasRoom() {
    int64_t retry = 0;
    return WriteRoom(clock_.MonotonicMs(), retry, 0) != 0;
  }
  int64_t taken() const {
    std::lock_guard<std::mutex> lock(mu_);
    return taken_;
  }
  std::unordered_set<std::thread::id> writers() const {
    std::lock_guard<std::mutex> lock(mu_);
    return writers_;
  }
  int far() const { return far_.Get(); }

 private:
  const platform::Clock& clock_;
  const int64_t capacity_;
  mutable std::mutex mu_;
  LinePacer pacer_;
  int64_t taken_ = 0;
  std::unordered_set<std::thread::id> writers_;
  platform::UniqueFd near_, far_;
};

class WaiterSendsTest : public ::testing::Test {
 protected:
  LeadDevice* Start(int64_t capacity, platform::Clock* clock = nullptr) {
    if (!clock) clock = &clock_;
    auto device = std::make_unique<LeadDevice>(*clock, capacity);
    LeadDevice* dev = device.get();
    io_ = std::make_unique<IoThread>(*clock, 16384, 4096);
    io_->Start(std::move(device));
    return dev;
  }
  int Queued() const {
    int64_t sent = 0;
    int queued = 0;
    io_->PeekTxCount(sent, queued);
    return queued;
  }
  // Moves the clock on in steps of line time until `done`, false once
  // `limit_ms` of it have passed. Whenever the lead has room while bytes
  // are queued, whoever moves the queue is given real time to hand them
  // over before time goes on (the room may come a millisecond before the
  // time it was told to look again).
  bool RunLine(LeadDevice& dev, const std::function<bool()>& done, int64_t limit_ms) {
    const int64_t end = clock_.MonotonicMs() + limit_ms;
    while (!done()) {
      if (clock_.MonotonicMs() >= end) return false;
      WaitUntil([&] { return done() || Queued() == 0 || !dev.HasRoom(); }, 200);
      if (!done()) clock_.Advance(5);
    }
    return true;
  }
  void TearDown() override {
    if (io_) io_->Stop();
  }
  platform::ManualClock clock_;
  platform::SystemClock system_clock_;
  std::unique_ptr<IoThread> io_;
};

// While the waiter sends, its waits hand the whole queue to the device on
// its own thread, in line time: also where the device takes a refill only
// in part (then the next room, not the wait's deadline, brings the rest).
// The I/O thread writes nothing.
TEST_F(WaiterSendsTest, TheWaitersThreadMovesTheQueueInLineTime) {
  constexpr int kBytes = 12000;
  const int64_t line_ms = kBytes * 10 * 1000 / 115200;
  for (const int64_t capacity : {int64_t{1} << 30, int64_t{1500}}) {
    SCOPED_TRACE(capacity);
    LeadDevice* dev = Start(capacity);
    io_->SetWaiterSends(true);
    const std::string bytes = Bytes(kBytes);
    ASSERT_TRUE(io_->Write(reinterpret_cast<const uint8_t*>(bytes.data()), kBytes));
    const int64_t start = clock_.MonotonicMs();
    std::atomic<bool> drained{false}, returned{false};
    std::thread waiter([&] {
      drained = io_->WaitTxQueuedAtMost(0, start + 60000);
      returned = true;
    });
    const bool moved = RunLine(
        *dev, [&] { return returned.load(); }, line_ms + 250);
    if (!moved) clock_.AdvanceTo(start + 60000);
    waiter.join();
    EXPECT_TRUE(moved) << "not sent in line time (" << line_ms << " ms); " << Queued()
                       << " bytes queued";
    EXPECT_TRUE(drained);
    EXPECT_EQ(dev->taken(), kBytes);
    const auto writers = dev->writers();
    EXPECT_EQ(writers.size(), 2u) << "the writer and the waiter, never the I/O thread";
    io_->Stop();
    io_.reset();
  }
}

// Handed back with bytes still queued, the queue is the I/O thread's
// again: they go out with no further write or wait. On the system clock,
// whose waits only the thread's own timer or a kick ends (a quarter of a
// second of line time); the manual clock wakes every waiter as it moves.
TEST_F(WaiterSendsTest, HandedBackTheIoThreadSendsWhatIsLeft) {
  LeadDevice* dev = Start(int64_t{1} << 30, &system_clock_);
  // A byte received first: the thread is then past its start, in its wait.
  ASSERT_EQ(::send(dev->far(), "*", 1, MSG_NOSIGNAL), 1);
  ASSERT_TRUE(WaitUntil([&] { return io_->RxCount() == 1; }));
  io_->SetWaiterSends(true);
  const std::string bytes = Bytes(3000);
  ASSERT_TRUE(io_->Write(reinterpret_cast<const uint8_t*>(bytes.data()), 3000));
  EXPECT_GT(Queued(), 0);
  io_->SetWaiterSends(false);
  EXPECT_TRUE(WaitUntil([&] { return Queued() == 0; })) << Queued() << " bytes stuck";
  EXPECT_EQ(dev->taken(), 3000);
}

// A waiter that moves the queue still hears the line at once: a received
// byte ends a wait that may end on one, a line that goes ends any wait,
// both with the lead full and time standing still.
TEST_F(WaiterSendsTest, TheLineIsHeardWhileTheWaiterSends) {
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "line gone" : "byte received");
    LeadDevice* dev = Start(int64_t{1} << 30);
    io_->SetWaiterSends(true);
    const std::string bytes = Bytes(12000);
    ASSERT_TRUE(io_->Write(reinterpret_cast<const uint8_t*>(bytes.data()), 12000));
    std::atomic<bool> returned{false};
    bool result = false;
    std::thread waiter([&] {
      result = gone ? io_->WaitTxQueuedAtMost(0, clock_.MonotonicMs() + 60000)
                    : io_->WaitTxQueuedAtMostOrRx(0, clock_.MonotonicMs() + 60000);
      returned = true;
    });
    if (gone) {
      ::shutdown(dev->far(), SHUT_RDWR);
    } else {
      ASSERT_EQ(::send(dev->far(), "*", 1, MSG_NOSIGNAL), 1);
    }
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
    if (!returned) clock_.Advance(60000);
    waiter.join();
    EXPECT_EQ(result, !gone);
    EXPECT_GT(Queued(), 0) << "no line time passed";
    io_->Stop();
    io_.reset();
  }
}

}  // namespace
}  // namespace orderkit::serial
