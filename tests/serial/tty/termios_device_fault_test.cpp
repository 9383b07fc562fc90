// The termios backend when the device fails: the far end of the pty goes
// away, the device node is removed, the peer stops reading. The service
// must say so (LineAlive, the modem lines), never block and never spin,
// and open the device again once it is back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "serial/com_service.h"
#include "serial/tty/termios_device.h"
#include "support/port_table.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace orderkit::serial {
namespace {

using testing::WaitUntil;

// Only the master stays with the test; the program opens the slave by name.
struct PtyPair : orderkit::testing::PtyPair {
  PtyPair() { CloseSlave(); }
};

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU the process used while it idled `ms` of real time.
double CpuWhileIdle(int ms) {
  const double before = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return CpuSeconds() - before;
}

class TermiosFault : public ::testing::Test {
 protected:
  void SetUp() override { link_ = dir_.File("COM1"); }
  // COM1 is a link to the pty's slave, as a udev name is to a USB modem.
  void Link(const orderkit::testing::PtyPair& pty) {
    std::filesystem::remove(link_);
    std::filesystem::create_symlink(pty.path(), link_);
  }
  std::unique_ptr<ComService> MakeService() {
    const std::string link = link_;
    return std::make_unique<ComService>(
        std::make_unique<TermiosDeviceFactory>(orderkit::testing::PortOne(link)), clock_);
  }
  struct Lines {
    int16_t dcd = -1, ri = -1, dsr = -1, cts = -1, status = 99;
  };
  static Lines ModemStatus(ComService& com) {
    Lines l;
    int16_t a, b, c, d;
    com.ComModemStatus(1, l.dcd, l.ri, l.dsr, l.cts, a, b, c, d, l.status);
    return l;
  }

  platform::SystemClock clock_;
  orderkit::testing::TempDir dir_{"ok_ttyfault"};
  std::string link_;
};

TEST_F(TermiosFault, FarEndClosedShowsNoCarrierNeverBlocksAndReopensWhenBack) {
  PtyPair pty;
  ASSERT_FALSE(pty.path().empty());
  Link(pty);
  auto com = MakeService();
  int16_t st = 99;
  com->ComOpen(1, 2400, 0, 1, 8, st);
  ASSERT_EQ(st, 0);
  Lines before = ModemStatus(*com);
  EXPECT_EQ(before.dcd, 1);  // looped back from our DTR
  EXPECT_EQ(before.dsr, 1);

  pty.CloseMaster();
  ASSERT_TRUE(WaitUntil([&] { return !com->LineAlive(); }));
  const Lines after = ModemStatus(*com);
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.dcd, 0) << "carrier still shown on a line that is gone";
  EXPECT_EQ(after.dsr, 0);
  EXPECT_EQ(after.cts, 0);

  // Writes are queued or refused at once, never block; the queue cannot drain.
  const auto t0 = std::chrono::steady_clock::now();
  int writes = 0;
  do {
    com->ComWrite(1, std::string(1000, 'x'), st);
  } while (st == 0 && ++writes < 100);
  EXPECT_EQ(st, kComTxFull);
  EXPECT_FALSE(com->WaitTxDrained(1, clock_.MonotonicMs() + 100));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_LT(CpuWhileIdle(1000), 0.2) << "the I/O thread spins on a dead line";

  com->ComClose(1, st);
  EXPECT_EQ(st, 0);
  com->ComRelease(1, st);

  // The device comes back under the same name: the next open works.
  PtyPair again;
  Link(again);
  com->ComOpen(1, 2400, 0, 1, 8, st);
  ASSERT_EQ(st, 0);
  EXPECT_TRUE(com->LineAlive());
  EXPECT_EQ(ModemStatus(*com).dcd, 1);
  com->ComWrite(1, "AT\r", st);
  std::string got;
  EXPECT_TRUE(WaitUntil([&] {
    char buf[64];
    const ssize_t n = ::read(again.master(), buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    return got == "AT\r";
  }));
  com->ComClose(1, st);
}

TEST_F(TermiosFault, DeviceNodeRemovedIsNoPortUntilItIsBack) {
  PtyPair pty;
  ASSERT_FALSE(pty.path().empty());
  Link(pty);
  auto com = MakeService();
  int16_t st = 99;
  com->ComOpen(1, 2400, 0, 1, 8, st);
  ASSERT_EQ(st, 0);
  // The node goes while the port is open, then the device itself.
  std::filesystem::remove(link_);
  pty.CloseMaster();
  ASSERT_TRUE(WaitUntil([&] { return !com->LineAlive(); }));
  com->ComClose(1, st);
  EXPECT_EQ(st, 0);
  com->ComRelease(1, st);
  EXPECT_EQ(st, 0);

  com->ComOpen(1, 2400, 0, 1, 8, st);
  EXPECT_EQ(st, kComNoPort);
  EXPECT_EQ(com->LastErrno(), ENOENT);
  com->ComCheck(1, st);
  EXPECT_EQ(st, kComNoPort);
  com->ComRelease(1, st);
  EXPECT_EQ(st, 0) << "a vanished port must still give up the slot";

  PtyPair again;
  Link(again);
  com->ComOpen(1, 2400, 0, 1, 8, st);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(com->LineAlive());
  com->ComClose(1, st);
}

// Writes to the slave through the test's own descriptor until the pty takes
// no more; how much it took.
size_t FillPty(int slave) {
  const std::string chunk(4096, 'z');
  size_t took = 0;
  for (;;) {
    const ssize_t n = ::write(slave, chunk.data(), chunk.size());
    if (n <= 0) return took;
    took += static_cast<size_t>(n);
  }
}

TEST_F(TermiosFault, PeerThatStopsReadingStallsTheQueueWithoutSpinning) {
  // The test keeps a descriptor of the slave as well and fills the pty
  // through it, so the line is stalled however much the kernel buffers and
  // however the pacing falls: bytes the service's thread hands over are
  // stopped by the pty itself, not by a gap between two paced writes.
  orderkit::testing::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_EQ(::fcntl(pty.slave(), F_SETFL, ::fcntl(pty.slave(), F_GETFL) | O_NONBLOCK), 0);
  Link(pty);
  auto com = MakeService();
  int16_t st = 99;
  com->ComOpen(1, -1152, 0, 1, 8, st);
  ASSERT_EQ(st, 0);
  // Until a round in which nothing moves: the pty is full (the test's own
  // write is refused too) and our queue is full, since the master never
  // reads. Each round fills both again, so room the kernel frees late (it
  // moves the pty's bytes on in a worker of its own) cannot empty the queue.
  int16_t queued = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        FillPty(pty.slave());
        do {
          com->ComWrite(1, std::string(1000, 'y'), st);
        } while (st == 0);
        if (st != kComTxFull) return false;
        int32_t sent = 0;
        com->ComTxCount(1, sent, queued, st);  // from here on, what moves
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const size_t took = FillPty(pty.slave());
        int32_t more = 0;
        com->ComTxCount(1, more, queued, st);
        return took == 0 && more == 0;  // nothing moves any more
      },
      30000));
  EXPECT_GT(queued, 0) << "the pty took everything: the test stalled nothing";
  EXPECT_TRUE(com->LineAlive()) << "a slow peer is not a line that is gone";
  EXPECT_FALSE(com->WaitTxDrained(1, clock_.MonotonicMs() + 200));
  EXPECT_LT(CpuWhileIdle(1000), 0.2) << "the I/O thread spins on a full line";
  const auto t0 = std::chrono::steady_clock::now();
  com->ComClose(1, st);
  EXPECT_EQ(st, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2))
      << "closing a stalled line waited for it";
}

}  // namespace
}  // namespace orderkit::serial
