// The I/O thread against a scripted device: bytes the device holds that
// its descriptor does not announce, and output it holds until its
// descriptor is ready.
#include "serial/io_thread.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/unique_fd.h"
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

}  // namespace
}  // namespace orderkit::serial
