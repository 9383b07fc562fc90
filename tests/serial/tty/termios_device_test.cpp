// The termios backend against a real pseudo-terminal pair: the service
// opens the slave by its path, the test plays the modem on the master.
#include "serial/tty/termios_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "serial/com_service.h"
#include "support/port_table.h"
#include "support/pty_pair.h"
#include "support/wait_until.h"

namespace orderkit::serial {
namespace {

using testing::WaitUntil;

// The slave stays open on the test's side too, as a line whose far end
// is up.
class Pty : public orderkit::testing::PtyPair {
 public:
  // Reads from the master until `n` bytes came or 5 s pass.
  std::string ReadMaster(size_t n) {
    std::string out;
    WaitUntil([&] {
      char buf[4096];
      const ssize_t got = ::read(master(), buf, sizeof buf);
      if (got > 0) out.append(buf, static_cast<size_t>(got));
      return out.size() >= n;
    });
    return out;
  }
  bool WriteMaster(const std::string& bytes) {
    size_t done = 0;
    return WaitUntil([&] {
      const ssize_t n = ::write(master(), bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      return done == bytes.size();
    });
  }
};

class TermiosTest : public ::testing::Test {
 protected:
  std::unique_ptr<ComService> MakeService(const std::string& path) {
    return std::make_unique<ComService>(
        std::make_unique<TermiosDeviceFactory>(std::make_shared<orderkit::testing::PortTable>(
            std::map<int, std::string>{{1, path}}, "/nonexistent/ttyX")),
        clock_);
  }
  int16_t Open(ComService& com, int16_t speed = 2400) {
    int16_t st = 99;
    com.ComOpen(1, speed, 0, 1, 8, st);
    return st;
  }

  platform::SystemClock clock_;
  Pty pty_;
};

TEST_F(TermiosTest, BytesTravelBothWays) {
  ASSERT_FALSE(pty_.path().empty());
  auto com = MakeService(pty_.path());
  ASSERT_EQ(Open(*com), 0) << "errno " << com->LastErrno();
  int16_t st = 0;
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);  // raw: CR, LF, ^C, ^S, 0xFF pass
  com->ComWrite(1, all, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(pty_.ReadMaster(256), all);

  ASSERT_TRUE(pty_.WriteMaster(all));
  ASSERT_TRUE(com->WaitRxCount(1, 256, clock_.MonotonicMs() + 5000));
  EXPECT_EQ(com->ComRead(1, 1024, st), all);
}

TEST_F(TermiosTest, BulkTransferIsIntact) {
  auto com = MakeService(pty_.path());
  ASSERT_EQ(Open(*com, -1152), 0);
  // Five seconds of line time: the backend keeps to 115200 bit/s.
  std::string data;
  for (int i = 0; i < 57600; ++i) data += static_cast<char>((i * 7) % 256);
  int16_t st = 0;
  size_t queued = 0;
  std::string got;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (queued < data.size()) {
          const std::string piece = data.substr(queued, 4000);
          com->ComWrite(1, piece, st);
          if (st == 0) queued += piece.size();
        }
        char buf[8192];
        const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        return got.size() >= data.size();
      },
      20000));
  EXPECT_TRUE(got == data);
}

TEST_F(TermiosTest, EverySpeedCodeSetsTheTtyIncludingNonStandardRates) {
  auto com = MakeService(pty_.path());
  ASSERT_EQ(Open(*com), 0);
  const std::pair<int16_t, int32_t> speeds[] = {
      {50, 50},     {75, 75},       {110, 110},     {134, 134},    {150, 150},    {300, 300},
      {600, 600},   {1200, 1200},   {1800, 1800},   {2000, 2000},  {2400, 2400},  {4800, 4800},
      {9600, 9600}, {14400, 14400}, {19200, 19200}, {-384, 38400}, {-576, 57600}, {-1152, 115200}};
  for (const auto& [code, baud] : speeds) {
    int16_t st = 99;
    com->ComSetLine(1, code, 0, 1, 8, st);
    ASSERT_EQ(st, 0) << code << " errno " << com->LastErrno();
    EXPECT_EQ(GetTermiosSpeed(pty_.slave()), baud) << code;
  }
}

TEST_F(TermiosTest, LineIsRawAndRestoredOnClose) {
  termios before{};
  ASSERT_EQ(::tcgetattr(pty_.slave(), &before), 0);
  auto com = MakeService(pty_.path());
  int16_t st = 0;
  com->ComOpen(1, 2400, 2, 2, 7, st);
  ASSERT_EQ(st, 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(pty_.slave(), &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  // A pty keeps CS8 without parity whatever it is told; stop bits stick.
  EXPECT_NE(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_NE(t.c_cflag & CLOCAL, 0u);
  com->ComClose(1, st);
  ASSERT_EQ(::tcgetattr(pty_.slave(), &t), 0);
  EXPECT_EQ(t.c_lflag, before.c_lflag);
  EXPECT_EQ(t.c_cflag, before.c_cflag);
}

TEST_F(TermiosTest, PtyLinesLoopBackOurDtrAndRts) {
  auto com = MakeService(pty_.path());
  ASSERT_EQ(Open(*com), 0);
  auto lines = [&] {
    int16_t f[8], st = 99;
    com->ComModemStatus(1, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], st);
    EXPECT_EQ(st, 0);
    return std::to_string(f[0]) + std::to_string(f[1]) + std::to_string(f[2]) +
           std::to_string(f[3]);  // dcd ri dsr cts
  };
  EXPECT_EQ(lines(), "1011");
  EXPECT_FALSE(com->CarrierReported(1)) << "DCD that only loops DTR back tells of no carrier";
  int16_t st = 0;
  com->ComDropDTR(1, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(lines(), "0001");
  com->ComRaiseDTR(1, st);
  EXPECT_EQ(lines(), "1011");
}

TEST_F(TermiosTest, SecondOpenOfAHeldDeviceIsRefused) {
  auto first = MakeService(pty_.path());
  auto second = MakeService(pty_.path());
  ASSERT_EQ(Open(*first), 0);
  EXPECT_EQ(Open(*second), kComNoPort);
  EXPECT_TRUE(second->LastErrno() == EWOULDBLOCK || second->LastErrno() == EBUSY)
      << second->LastErrno();
  int16_t st = 0;
  second->ComCheck(1, st);
  EXPECT_EQ(st, kComNoPort);
  first->ComClose(1, st);
  EXPECT_EQ(Open(*second), 0);
}

TEST_F(TermiosTest, MissingOrNonTtyDeviceCannotBeOpened) {
  struct Case {
    std::string path;
    int want_errno;
  };
  const Case cases[] = {{"/nonexistent/ttyS9", ENOENT}, {"/dev/null", ENOTTY}, {"", ENOENT}};
  for (const Case& c : cases) {
    auto com = MakeService(c.path);
    EXPECT_EQ(Open(*com), kComNoPort) << c.path;
    EXPECT_EQ(com->LastErrno(), c.want_errno) << c.path;
  }
}

TEST_F(TermiosTest, LineThatHangsUpIsReportedAndStillCloses) {
  auto com = MakeService(pty_.path());
  ASSERT_EQ(Open(*com), 0);
  pty_.CloseMaster();
  EXPECT_TRUE(WaitUntil([&] { return !com->LineAlive(); }));
  int16_t st = 99;
  com->ComWrite(1, "AT\r", st);  // queued; the line is gone, so it stays queued
  EXPECT_EQ(st, 0);
  EXPECT_FALSE(com->WaitTxDrained(1, clock_.MonotonicMs() + 50));
  com->ComClose(1, st);
  EXPECT_EQ(st, 0);
}

}  // namespace
}  // namespace orderkit::serial

namespace orderkit::serial {
namespace {

int BytesAtMaster(const Pty& pty) {
  int n = -1;
  return ::ioctl(pty.master(), FIONREAD, &n) == 0 ? n : -1;
}

class TermiosLeadTest : public ::testing::Test {
 protected:
  std::unique_ptr<ComService> Open(int16_t speed) {
    auto com = std::make_unique<ComService>(
        std::make_unique<TermiosDeviceFactory>(orderkit::testing::AllPorts(pty_.path())), clock_);
    int16_t st = 0;
    com->ComOpen(1, speed, 0, 1, 8, st);
    EXPECT_EQ(st, 0);
    return com;
  }
  platform::SystemClock clock_;
  Pty pty_;
};

// A pseudo-terminal takes kilobytes at once and reports none of them as
// queued; the backend paces it to the line's speed, so the bytes wait in
// the service's queue, where they are counted and can be flushed.
TEST_F(TermiosLeadTest, AReaderThatStopsFillsTheQueueWhileTheKernelHoldsOnlyTheLead) {
  auto com = Open(300);  // 30 bytes a second; the lead is 64 bytes
  const auto opened = std::chrono::steady_clock::now();
  int16_t st = 0;
  int writes = 0;
  do {
    com->ComWrite(1, std::string(1000, 'q'), st);
  } while (st == 0 && ++writes < 100);
  EXPECT_EQ(st, kComTxFull) << "the queue never filled: the kernel took everything";
  int32_t sent = 0;
  int16_t queued = 0;
  com->ComTxCount(1, sent, queued, st);
  EXPECT_GT(queued, kQueueDefault - 1000 - 64);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int held = BytesAtMaster(pty_);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
  EXPECT_GT(held, 0);
  EXPECT_LE(held, 64 + static_cast<int>(30 * elapsed) + 1)
      << "the kernel holds more than the lead and the line time since the open";

  com->ComFlushTx(1, st);
  EXPECT_EQ(st, 0);
  com->ComTxCount(1, sent, queued, st);
  EXPECT_EQ(queued, 0);
  // Nothing more reaches the line after the flush (a pseudo-terminal has
  // already handed the lead to its master; a UART's is discarded too).
  const int after_flush = BytesAtMaster(pty_);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(BytesAtMaster(pty_), after_flush);
  EXPECT_LE(after_flush, held + 64);
}

TEST_F(TermiosLeadTest, BytesLeaveAtTheConfiguredSpeedAndNotFaster) {
  auto com = Open(19200);  // 1920 bytes a second; the lead is 384 bytes
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>((i * 13) % 256);
  int16_t st = 0;
  const auto start = std::chrono::steady_clock::now();
  com->ComWrite(1, data, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(pty_.ReadMaster(data.size()), data);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // All but the first lead go at line speed: at least (3000 - 384) / 1920 s.
  EXPECT_GE(took, (3000.0 - 384) / 1920 - 0.05);
}

// The lead is refilled in pieces on the service's clock. Bytes written
// while the I/O thread waits for a refill with an empty queue get no kick:
// they must leave with that refill, and not before it.
TEST(TermiosRefillTest, BytesWrittenWhileTheThreadWaitsForARefillLeaveWithIt) {
  platform::ManualClock clock;
  Pty pty;
  ComService com(std::make_unique<TermiosDeviceFactory>(orderkit::testing::AllPorts(pty.path())),
                 clock);
  int16_t st = 0;
  com.ComOpen(1, 19200, 0, 1, 8, st);  // 1.92 bytes a millisecond; the lead is 384
  ASSERT_EQ(st, 0);
  const int64_t t0 = clock.MonotonicMs();
  com.ComWrite(1, std::string(484, 'a'), st);
  ASSERT_EQ(st, 0);
  ASSERT_TRUE(WaitUntil([&] { return BytesAtMaster(pty) == 384; })) << "the first lead";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(BytesAtMaster(pty), 384) << "the clock stands still: nothing beyond the lead";
  // A tenth of the lead is left after 181 ms: the refill takes the rest,
  // the queue runs empty, the lead is not down to a tenth again until
  // about 52 ms later.
  clock.AdvanceTo(t0 + 181);
  ASSERT_TRUE(WaitUntil([&] { return BytesAtMaster(pty) == 484; })) << "the refill";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  com.ComWrite(1, std::string(50, 'b'), st);
  ASSERT_EQ(st, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(BytesAtMaster(pty), 484) << "the lead is full until the next refill";
  int32_t sent = 0;
  int16_t queued = 0;
  com.ComTxCount(1, sent, queued, st);
  EXPECT_EQ(queued, 50);
  clock.AdvanceTo(t0 + 236);
  EXPECT_TRUE(WaitUntil([&] { return BytesAtMaster(pty) == 534; }))
      << "the bytes written meanwhile did not leave with the next refill";
  com.ComTxCount(1, sent, queued, st);
  EXPECT_EQ(queued, 0);
  com.ComClose(1, st);
}

// Modem commands: each one is written when the answer to the one before
// has come, long before the paced line would have carried it away on a
// pseudo-terminal. A short command must not wait for the lead's refill.
TEST(TermiosRefillTest, ShortCommandsLeaveAtOnceWhileEarlierOnesStillCountAsOnTheLine) {
  platform::ManualClock clock;
  Pty pty;
  ComService com(std::make_unique<TermiosDeviceFactory>(orderkit::testing::AllPorts(pty.path())),
                 clock);
  int16_t st = 0;
  com.ComOpen(1, 2400, 0, 1, 8, st);  // 0.24 bytes a millisecond; the lead is 64
  ASSERT_EQ(st, 0);
  std::string all;
  for (const char* command : {"AT&F\r", "AT&F\r", "ATX4\r", "ATX4\r"}) {
    com.ComWrite(1, command, st);
    ASSERT_EQ(st, 0);
    all += command;
  }
  // The clock stands still: only the bytes handed over at once can arrive.
  EXPECT_EQ(pty.ReadMaster(all.size()), all);
  com.ComClose(1, st);
}

}  // namespace
}  // namespace orderkit::serial
