#include "serial/com_service.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "serial/virtual_device.h"
#include "support/wait_until.h"

namespace orderkit::serial {
namespace {

using testing::WaitUntil;

class ComServiceTest : public ::testing::Test {
 protected:
  ComServiceTest() {
    auto factory = std::make_unique<VirtualDeviceFactory>();
    factory->Attach(1, port1_);
    factory->Attach(2, port2_);
    factory_ = factory.get();
    com_ = std::make_unique<ComService>(std::move(factory), clock_);
  }

  int16_t Open(int16_t port, int16_t speed = 2400) {
    int16_t st = 99;
    com_->ComOpen(port, speed, 0, 1, 8, st);
    return st;
  }
  int16_t RxCount(int16_t port = 1) {
    int16_t n = -1, st = 0;
    com_->ComRxCount(port, n, st);
    return st == 0 ? n : st;
  }
  int16_t Queued(int16_t port = 1) {
    int32_t sent = 0;
    int16_t q = -1, st = 0;
    com_->ComTxCount(port, sent, q, st);
    return st == 0 ? q : st;
  }
  bool WaitRx(int16_t n) { return com_->WaitRxCount(1, n, clock_.MonotonicMs() + 5000); }

  platform::SystemClock clock_;
  std::shared_ptr<VirtualPort> port1_ = std::make_shared<VirtualPort>();
  std::shared_ptr<VirtualPort> port2_ = std::make_shared<VirtualPort>();
  VirtualDeviceFactory* factory_ = nullptr;
  std::unique_ptr<ComService> com_;
};

// ---- checks and the slot ----

TEST_F(ComServiceTest, PortNumberOutsideRangeIsRefusedFirst) {
  for (int16_t port : {0, -1, 17, 300}) {
    int16_t st = 0;
    com_->ComOpen(port, 3600, 9, 9, 9, st);  // bad settings too: the port check wins
    EXPECT_EQ(st, kComBadPort) << "port " << port;
    EXPECT_EQ(com_->SlotPort(), 0) << "port " << port;
  }
}

TEST_F(ComServiceTest, ClosedUnreleasedPortKeepsTheSlotUntilReleased) {
  ASSERT_EQ(Open(1), 0);
  int16_t st = 0;
  com_->ComClose(1, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(Open(2), kComSlotTaken);
  com_->ComRxCount(2, st, st);
  EXPECT_EQ(st, kComSlotTaken);
  com_->ComRelease(1, st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(Open(2), 0);
  EXPECT_EQ(com_->SlotPort(), 2);
}

TEST_F(ComServiceTest, ReleaseOfOpenPortFailsAndPortStaysOpen) {
  ASSERT_EQ(Open(1), 0);
  int16_t st = 0;
  com_->ComRelease(1, st);
  EXPECT_EQ(st, kComStillOpen);
  EXPECT_EQ(RxCount(), 0);
  EXPECT_TRUE(port1_->IsOpen());
}

TEST_F(ComServiceTest, MissingPortTakesTheSlotFailsWithMinus9AndCanReleaseIt) {
  EXPECT_EQ(Open(3), kComNoPort);
  EXPECT_EQ(com_->SlotPort(), 3);
  EXPECT_EQ(Open(1), kComSlotTaken);
  int16_t st = 0;
  com_->ComRelease(3, st);  // would hold the slot for good if existence were checked
  EXPECT_EQ(st, 0);
  EXPECT_EQ(Open(1), 0);
}

TEST_F(ComServiceTest, DeviceHeldElsewhereCannotBeOpenedAndKeepsErrno) {
  port1_->SetOpenError(EBUSY);
  EXPECT_EQ(Open(1), kComNoPort);
  EXPECT_EQ(com_->LastErrno(), EBUSY);
  int16_t st = 0;
  com_->ComCheck(1, st);
  EXPECT_EQ(st, kComNoPort);
  port1_->SetOpenError(0);
  EXPECT_EQ(Open(1), 0);
}

TEST_F(ComServiceTest, LineOperationsOnClosedPortReportMinus7AndDoNothing) {
  int16_t st = 0;
  com_->ComCheck(1, st);  // takes the slot, never opened
  ASSERT_EQ(st, 0);
  int16_t a, b, c, d, e, f, g, h;
  int32_t sent;
  const std::vector<std::pair<const char*, std::function<int16_t()>>> ops = {
      {"ComSetLine",
       [&] {
         com_->ComSetLine(1, 2400, 0, 1, 8, st);
         return st;
       }},
      {"ComClose",
       [&] {
         com_->ComClose(1, st);
         return st;
       }},
      {"ComWrite",
       [&] {
         com_->ComWrite(1, "AT", st);
         return st;
       }},
      {"ComRead",
       [&] {
         EXPECT_EQ(com_->ComRead(1, 10, st), "");
         return st;
       }},
      {"ComRxCount",
       [&] {
         com_->ComRxCount(1, a, st);
         return st;
       }},
      {"ComTxCount",
       [&] {
         com_->ComTxCount(1, sent, a, st);
         return st;
       }},
      {"ComModemStatus",
       [&] {
         com_->ComModemStatus(1, a, b, c, d, e, f, g, h, st);
         return st;
       }},
      {"ComGetLine",
       [&] {
         com_->ComGetLine(1, a, b, c, d, st);
         return st;
       }},
      {"ComGetPacing",
       [&] {
         com_->ComGetPacing(1, a, st);
         return st;
       }},
      {"ComFlushTx",
       [&] {
         com_->ComFlushTx(1, st);
         return st;
       }},
      {"ComFlushRx",
       [&] {
         com_->ComFlushRx(1, st);
         return st;
       }},
      {"ComSuspendRxTranslation",
       [&] {
         com_->ComSuspendRxTranslation(1, st);
         return st;
       }},
      {"ComResumeTxTranslation",
       [&] {
         com_->ComResumeTxTranslation(1, st);
         return st;
       }},
      {"ComRxTranslating",
       [&] {
         st = 5;
         int16_t r = com_->ComRxTranslating(1, st);
         EXPECT_EQ(st, 5);
         return r;
       }},
      {"ComTxTranslating",
       [&] {
         st = 5;
         int16_t r = com_->ComTxTranslating(1, st);
         EXPECT_EQ(st, 5);
         return r;
       }},
  };
  for (const auto& [name, op] : ops) {
    st = 99;
    EXPECT_EQ(op(), kComNotOpen) << name;
  }
  EXPECT_FALSE(port1_->IsOpen());
  EXPECT_TRUE(port1_->Log().empty());
}

TEST_F(ComServiceTest, OperationsAllowedOnClosedPort) {
  int16_t st = 99, rx = 0, tx = 0;
  com_->ComRaiseDTR(1, st);
  EXPECT_EQ(st, kComNeverOpened);
  com_->ComDropDTR(1, st);
  EXPECT_EQ(st, kComNeverOpened);
  com_->ComSetPacing(1, 3, st);
  EXPECT_EQ(st, 0);
  com_->ComSetRxBuffer(1, 1000, st);
  EXPECT_EQ(st, 0);
  com_->ComGetBuffers(1, rx, tx, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(rx, 1000);
  EXPECT_EQ(tx, kQueueTotal - 1000);
  ASSERT_EQ(Open(1), 0);
  com_->ComClose(1, st);
  com_->ComDropDTR(1, st);  // opened since it took the slot: allowed now
  EXPECT_EQ(st, 0);
  com_->ComRaiseDTR(1, st);
  EXPECT_EQ(st, 0);
}

TEST_F(ComServiceTest, SettingsAreCheckedInOrderAndFailuresLeaveThePortAsItWas) {
  struct Case {
    int16_t speed, parity, stop, data, want;
  };
  const Case cases[] = {
      {3600, 0, 1, 8, kComBadSpeed},    {0, 9, 9, 9, kComBadSpeed},
      {2400, 5, 1, 8, kComBadParity},   {2400, -1, 3, 9, kComBadParity},
      {2400, 0, 3, 7, kComBadStopBits}, {2400, 0, 0, 9, kComBadStopBits},
      {2400, 0, 1, 4, kComBadDataBits}, {2400, 0, 2, 9, kComBadDataBits},
  };
  ASSERT_EQ(Open(1, 9600), 0);
  int16_t st = 0;
  com_->ComWrite(1, "", st);
  for (const Case& c : cases) {
    for (bool set_line : {false, true}) {
      st = 0;
      if (set_line) {
        com_->ComSetLine(1, c.speed, c.parity, c.stop, c.data, st);
      } else {
        com_->ComOpen(1, c.speed, c.parity, c.stop, c.data, st);
      }
      EXPECT_EQ(st, c.want) << (set_line ? "ComSetLine " : "ComOpen ") << c.speed << "," << c.parity
                            << "," << c.stop << "," << c.data;
      int16_t sp, pa, sb, db;
      com_->ComGetLine(1, sp, pa, sb, db, st);
      EXPECT_EQ(sp, 9600);
      EXPECT_EQ(port1_->Settings().baud, 9600);
    }
  }
}

TEST_F(ComServiceTest, EverySpeedCodeOpensAndReadsBackAsGiven) {
  const std::pair<int16_t, int32_t> speeds[] = {
      {50, 50},     {75, 75},       {110, 110},     {134, 134},    {150, 150},    {300, 300},
      {600, 600},   {1200, 1200},   {1800, 1800},   {2000, 2000},  {2400, 2400},  {4800, 4800},
      {9600, 9600}, {14400, 14400}, {19200, 19200}, {-384, 38400}, {-576, 57600}, {-1152, 115200}};
  for (const auto& [code, baud] : speeds) {
    int16_t st = 99, sp = 0, pa = 9, sb = 9, db = 9;
    com_->ComOpen(1, code, 2, 2, 7, st);
    ASSERT_EQ(st, 0) << code;
    com_->ComGetLine(1, sp, pa, sb, db, st);
    EXPECT_EQ(sp, code);
    EXPECT_EQ(pa, 2);
    EXPECT_EQ(sb, 2);
    EXPECT_EQ(db, 7);
    EXPECT_EQ(port1_->Settings(), (LineSettings{baud, 2, 2, 7})) << code;
  }
}

// ---- queues ----

TEST_F(ComServiceTest, WriteIsAllOrNothing) {
  ASSERT_EQ(Open(1), 0);
  int16_t st = 0;
  com_->ComWrite(1, std::string(kQueueDefault + 1, 'x'), st);
  EXPECT_EQ(st, kComTxFull);
  EXPECT_EQ(Queued(), 0);
  com_->ComWrite(1, "ATZ\r", st);
  EXPECT_EQ(st, 0);
  ASSERT_TRUE(WaitUntil([&] { return port1_->Written().size() >= 4; }));
  EXPECT_EQ(port1_->TakeSent(), "ATZ\r");
  EXPECT_EQ(port1_->Written(), "ATZ\r");
}

TEST_F(ComServiceTest, WriteThatExceedsFreeSpaceByOneQueuesNothing) {
  // Paced on a manual clock, the transmitter sends one byte and then waits
  // for time that never comes, so the free space is known exactly.
  platform::ManualClock manual;
  auto factory = std::make_unique<VirtualDeviceFactory>();
  auto line = std::make_shared<VirtualPort>();
  factory->Attach(1, line);
  ComService com(std::move(factory), manual);
  int16_t st = 0, q = 0;
  int32_t sent = 0;
  com.ComOpen(1, 2400, 0, 1, 8, st);
  com.ComSetPacing(1, 1, st);
  com.ComWrite(1, std::string(kQueueDefault, 'a'), st);
  ASSERT_EQ(st, 0);
  ASSERT_TRUE(WaitUntil([&] { return line->Written().size() == 1; }));
  com.ComWrite(1, "bc", st);  // one byte free
  EXPECT_EQ(st, kComTxFull);
  com.ComTxCount(1, sent, q, st);
  EXPECT_EQ(q, kQueueDefault - 1);
  com.ComWrite(1, "b", st);
  EXPECT_EQ(st, 0);
  com.ComTxCount(1, sent, q, st);
  EXPECT_EQ(q, kQueueDefault);
}

TEST_F(ComServiceTest, ReadTakesAtMost1024OldestFirst) {
  ASSERT_EQ(Open(1), 0);
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i % 251);
  ASSERT_TRUE(port1_->Deliver(data));
  ASSERT_TRUE(WaitRx(3000));
  int16_t st = 0;
  const std::string first = com_->ComRead(1, 5000, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(first, data.substr(0, 1024));
  EXPECT_EQ(RxCount(), 1976);
  EXPECT_EQ(com_->ComRead(1, 0, st), "");
  EXPECT_EQ(com_->ComRead(1, -5, st), "");
  EXPECT_EQ(com_->ComRead(1, 10, st), data.substr(1024, 10));
  EXPECT_EQ(RxCount(), 1966);
}

TEST_F(ComServiceTest, FullReceiveQueueDropsNewBytesAndCountsOverruns) {
  ASSERT_EQ(Open(1), 0);
  std::string data(kQueueDefault, 'o');
  data += std::string(100, 'n');
  ASSERT_TRUE(port1_->Deliver(data));
  ASSERT_TRUE(WaitUntil([&] { return com_->RxOverruns() == 100; }));
  EXPECT_EQ(RxCount(), kQueueDefault);
  int16_t st = 0;
  std::string all;
  for (int i = 0; i < 8; ++i) all += com_->ComRead(1, 1024, st);
  EXPECT_EQ(all, std::string(kQueueDefault, 'o'));
}

TEST_F(ComServiceTest, ReceiveBufferBoundaryMovesWithinLimitsAndEmptiesQueues) {
  struct Case {
    int16_t rx;
    int16_t want;
  };
  const Case cases[] = {{128, 0},
                        {127, kComBadBuffers},
                        {16256, 0},
                        {16257, kComBadBuffers},
                        {0, kComBadBuffers},
                        {-5, kComBadBuffers}};
  ASSERT_EQ(Open(1), 0);
  for (const Case& c : cases) {
    int16_t st = 99, rx = 0, tx = 0;
    com_->ComSetRxBuffer(1, 4000, st);
    com_->ComSetRxBuffer(1, c.rx, st);
    EXPECT_EQ(st, c.want) << c.rx;
    com_->ComGetBuffers(1, rx, tx, st);
    const int16_t want_rx = c.want == 0 ? c.rx : 4000;
    EXPECT_EQ(rx, want_rx) << c.rx;
    EXPECT_EQ(tx, kQueueTotal - want_rx) << c.rx;
  }
  int16_t st = 0;
  com_->ComSetRxBuffer(1, 128, st);
  ASSERT_TRUE(port1_->Deliver(std::string(200, 'r')));
  ASSERT_TRUE(WaitUntil([&] { return com_->RxOverruns() == 72; }));
  EXPECT_EQ(RxCount(), 128);
  com_->ComSetRxBuffer(1, 8192, st);
  EXPECT_EQ(RxCount(), 0);
}

TEST_F(ComServiceTest, TxCountReportsSentOnceThenZero) {
  ASSERT_EQ(Open(1), 0);
  int16_t st = 0, q = -1;
  int32_t sent = -1;
  com_->ComWrite(1, "0123456789", st);
  ASSERT_TRUE(com_->WaitTxDrained(1, clock_.MonotonicMs() + 5000));
  com_->ComTxCount(1, sent, q, st);
  EXPECT_EQ(sent, 10);
  EXPECT_EQ(q, 0);
  com_->ComTxCount(1, sent, q, st);
  EXPECT_EQ(sent, 0);
}

TEST_F(ComServiceTest, FlushesDiscardWaitingBytes) {
  ASSERT_EQ(Open(1), 0);
  ASSERT_TRUE(port1_->Deliver("RING\r\n"));
  ASSERT_TRUE(WaitRx(6));
  int16_t st = 0;
  com_->ComFlushRx(1, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(RxCount(), 0);
  ASSERT_TRUE(port1_->Deliver("OK"));
  ASSERT_TRUE(WaitRx(2));
  EXPECT_EQ(com_->ComRead(1, 100, st), "OK");
}

TEST_F(ComServiceTest, OpenEmptiesQueuesAndWhatTheDeviceStillHolds) {
  ASSERT_EQ(Open(1), 0);
  ASSERT_TRUE(port1_->Deliver("stale"));
  ASSERT_TRUE(WaitRx(5));
  EXPECT_EQ(Open(1), 0);  // again: settings applied again, queues emptied
  EXPECT_EQ(RxCount(), 0);
}

// ---- pacing ----

TEST(PacingTicksTest, TenthsToTicksRoundHalfUpIn8Bits) {
  const std::pair<int16_t, int> cases[] = {{0, 0},    {1, 2},     {5, 9},   {10, 18}, {25, 46},
                                           {75, 137}, {140, 255}, {141, 1}, {-5, 247}};
  for (const auto& [tenths, ticks] : cases) {
    EXPECT_EQ(PacingTicks(tenths), ticks) << tenths << " tenths";
  }
}

TEST(PacingTest, FiveTenthsHoldEachByteNineTicks) {
  platform::ManualClock clock;
  auto factory = std::make_unique<VirtualDeviceFactory>();
  auto line = std::make_shared<VirtualPort>();
  factory->Attach(1, line);
  ComService com(std::move(factory), clock);
  int16_t st = 0, tenths = 0;
  com.ComOpen(1, 2400, 0, 1, 8, st);
  com.ComSetPacing(1, 5, st);
  com.ComGetPacing(1, tenths, st);
  EXPECT_EQ(tenths, 5);
  com.ComWrite(1, "ABC", st);
  ASSERT_TRUE(WaitUntil([&] { return line->Written() == "A"; }));
  clock.Advance(493);  // 9 ticks are 494.5 ms
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(line->Written(), "A");
  clock.Advance(1);
  EXPECT_TRUE(WaitUntil([&] { return line->Written() == "AB"; }));
  clock.Advance(494);
  EXPECT_TRUE(WaitUntil([&] { return line->Written() == "ABC"; }));
  com.ComOpen(1, 2400, 0, 1, 8, st);  // open again: pacing back to 0
  com.ComGetPacing(1, tenths, st);
  EXPECT_EQ(tenths, 0);
}

// ---- lines ----

TEST_F(ComServiceTest, OpenRaisesDtrAndRtsAndCloseRestoresThem) {
  ASSERT_EQ(Open(1), 0);
  EXPECT_TRUE(port1_->Dtr());
  EXPECT_TRUE(port1_->Rts());
  int16_t st = 0;
  com_->ComDropDTR(1, st);
  EXPECT_FALSE(port1_->Dtr());
  com_->ComRaiseDTR(1, st);
  EXPECT_TRUE(port1_->Dtr());
  com_->ComClose(1, st);
  EXPECT_FALSE(port1_->Dtr());
  EXPECT_FALSE(port1_->Rts());
  EXPECT_FALSE(port1_->IsOpen());

  std::vector<std::string> seen;
  for (const VirtualEvent& e : port1_->Log()) {
    switch (e.kind) {
      case VirtualEvent::kOpen:
        seen.push_back("open");
        break;
      case VirtualEvent::kClose:
        seen.push_back("close");
        break;
      case VirtualEvent::kConfigure:
        seen.push_back("config");
        break;
      case VirtualEvent::kDtr:
        seen.push_back(e.on ? "dtr+" : "dtr-");
        break;
      case VirtualEvent::kRts:
        seen.push_back(e.on ? "rts+" : "rts-");
        break;
      case VirtualEvent::kWrite:
        seen.push_back("write");
        break;
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"open", "config", "dtr+", "rts+", "dtr-", "dtr+",
                                            "dtr-", "rts-", "close"}));
}

TEST_F(ComServiceTest, SetLineRaisesLinesButCloseStillRestoresStateBeforeOpen) {
  ASSERT_EQ(Open(1), 0);
  int16_t st = 0;
  com_->ComDropDTR(1, st);
  com_->ComSetLine(1, 9600, 0, 1, 8, st);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(port1_->Dtr());
  EXPECT_EQ(port1_->Settings().baud, 9600);
  com_->ComClose(1, st);
  EXPECT_FALSE(port1_->Dtr());
}

TEST_F(ComServiceTest, ModemStatusReportsLinesNowAndTheirChanges) {
  ASSERT_EQ(Open(1), 0);
  struct Step {
    bool dcd, ri, dsr, cts;
    int16_t want[8];  // dcd ri dsr cts, dcd changed, ri ended, dsr changed, cts changed
  };
  const Step steps[] = {
      {false, false, false, false, {0, 0, 0, 0, 0, 0, 0, 0}},
      {true, true, true, false, {1, 1, 1, 0, 1, 0, 1, 0}},
      {true, true, true, false, {1, 1, 1, 0, 0, 0, 0, 0}},
      {false, false, true, true, {0, 0, 1, 1, 1, 1, 0, 1}},
  };
  int i = 0;
  for (const Step& s : steps) {
    port1_->SetDcd(s.dcd);
    port1_->SetRi(s.ri);
    port1_->SetDsr(s.dsr);
    port1_->SetCts(s.cts);
    int16_t got[8], st = 99;
    com_->ComModemStatus(1, got[0], got[1], got[2], got[3], got[4], got[5], got[6], got[7], st);
    EXPECT_EQ(st, 0);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(got[k], s.want[k]) << "step " << i << " flag " << k;
    ++i;
  }
}

TEST_F(ComServiceTest, TranslationsAnswerZeroWithoutWritingStatus) {
  ASSERT_EQ(Open(1), 0);
  int16_t st = 42;
  EXPECT_EQ(com_->ComRxTranslating(1, st), 0);
  EXPECT_EQ(com_->ComTxTranslating(1, st), 0);
  EXPECT_EQ(st, 42);
  EXPECT_EQ(com_->ComTxTranslating(2, st), kComSlotTaken);
  EXPECT_EQ(st, 42);
  com_->ComSuspendTxTranslation(1, st);
  EXPECT_EQ(st, 0);
}

// ---- background and lifetime ----

class CountingWaker : public platform::Waker {
 public:
  void Wake() override { ++wakes; }
  std::atomic<int> wakes{0};
};

TEST_F(ComServiceTest, WakerFiresWhenBytesArriveAndWhenTransmitQueueEmpties) {
  auto slow = std::make_shared<VirtualPort>(4096);
  factory_->Attach(3, slow);
  CountingWaker waker;
  com_->SetWaker(&waker);
  int16_t st = 0;
  com_->ComOpen(3, 2400, 0, 1, 8, st);
  ASSERT_EQ(st, 0);
  ASSERT_TRUE(slow->Deliver("x"));
  EXPECT_TRUE(WaitUntil([&] { return waker.wakes.load() >= 1; }));
  // A write to an empty queue goes to the line at once: nothing waits, so
  // nobody needs waking.
  com_->ComWrite(3, "y", st);
  EXPECT_EQ(com_->TxQueued(3), 0);
  // More than the cable takes waits in the queue; the waker fires when the
  // far end reads again and the queue runs empty.
  for (int i = 0; i < 8; ++i) com_->ComWrite(3, std::string(4096, 'z'), st);
  ASSERT_GT(com_->TxQueued(3), 0);
  const int before = waker.wakes.load();
  EXPECT_TRUE(WaitUntil([&] {
    slow->TakeSent();
    return com_->TxQueued(3) == 0 && waker.wakes.load() > before;
  }));
  com_->SetWaker(nullptr);
}

TEST_F(ComServiceTest, TheWakerFiresWhenTheQueueFallsToTheLevelAWaiterSet) {
  auto slow = std::make_shared<VirtualPort>(4096);
  factory_->Attach(3, slow);
  CountingWaker waker;
  com_->SetWaker(&waker);
  int16_t st = 0;
  com_->ComOpen(3, 2400, 0, 1, 8, st);
  com_->ComSetRxBuffer(3, kQueueMinimum, st);  // a transmit queue of twice the cable
  for (int i = 0; i < 8; ++i) com_->ComWrite(3, std::string(4096, 'z'), st);
  const int32_t full = com_->TxQueued(3);
  ASSERT_GT(full, 12000);
  com_->SetTxWakeLevel(3, full - 1);
  const int before = waker.wakes.load();
  // One read of the far end lets a cable's worth leave: the queue falls
  // below the level, one wake, while most of it still waits. Only what the
  // cable holds now is read, not TakeSent's read-until-empty: that reads on
  // while the I/O thread refills the cable, and on a loaded machine it could
  // take the whole queue.
  int in_cable = 0;
  ASSERT_EQ(::ioctl(slow->FarFd(), FIONREAD, &in_cable), 0);
  ASSERT_GT(in_cable, 0);
  std::string cable(static_cast<size_t>(in_cable), '\0');
  for (size_t got = 0; got < cable.size();) {
    const ssize_t n = ::recv(slow->FarFd(), cable.data() + got, cable.size() - got, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  EXPECT_TRUE(WaitUntil([&] { return waker.wakes.load() > before; }));
  EXPECT_GT(com_->TxQueued(3), 0);
  com_->SetTxWakeLevel(3, 0);
  com_->SetWaker(nullptr);
}

TEST_F(ComServiceTest, WaitTxDrainedGivesUpAtDeadlineOnAStalledLine) {
  auto stalled = std::make_shared<VirtualPort>(4096);
  factory_->Attach(3, stalled);
  int16_t st = 0;
  com_->ComOpen(3, 2400, 0, 1, 8, st);
  ASSERT_EQ(st, 0);
  // The far end never reads: the cable fills, then the queue stays full.
  for (int i = 0; i < 64; ++i) com_->ComWrite(3, std::string(4096, 's'), st);
  EXPECT_FALSE(com_->WaitTxDrained(3, clock_.MonotonicMs() + 100));
  int32_t sent = 0;
  int16_t q = 0;
  com_->ComTxCount(3, sent, q, st);
  EXPECT_GT(q, 0);
  // Once the far end reads again, everything leaves.
  std::string got;
  EXPECT_TRUE(WaitUntil([&] {
    got += stalled->TakeSent();
    return com_->WaitTxDrained(3, clock_.MonotonicMs() + 1);
  }));
}

TEST_F(ComServiceTest, DestructionClosesTheOpenPortAndRestoresItsLines) {
  ASSERT_EQ(Open(1), 0);
  com_.reset();
  EXPECT_FALSE(port1_->IsOpen());
  EXPECT_FALSE(port1_->Dtr());
}

TEST(SpeedCodeTest, OnlyTheEighteenCodes) {
  int accepted = 0;
  for (int code = -32768; code <= 32767; ++code) {
    if (SpeedCodeToBaud(static_cast<int16_t>(code)) != 0) ++accepted;
  }
  EXPECT_EQ(accepted, 18);
  EXPECT_EQ(SpeedCodeToBaud(3600), 0);
  EXPECT_EQ(SpeedCodeToBaud(-384), 38400);
}

// ---- the modem's words where DCD tells nothing ----

TEST(CarrierWords, OnlyAResultLineOfItsOwnCounts) {
  struct Case {
    std::vector<std::string> chunks;
    bool lost;
  } cases[] = {
      {{"\r\nNO CARRIER\r\n"}, true},
      {{"\r\nNO CA", "RRIER\r", "\n"}, true},
      {{"\r\nCONNECT 28800\r\n\r\nNO CARRIER\r\n"}, true},
      {{"\r\nNO CARRIER\r\n", "\r\nCONNECT 14400/ARQ\r\n"}, false},
      {{"NO CARRIER\r\n"}, false},
      {{"the host said NO CARRIER\r\n"}, false},
      {{"\r\nNO CARRIER here\r\n"}, false},
      {{"\r\nno carrier\r\n"}, false},
      {{"\r\nNO CARRIER"}, false},
  };
  for (const Case& c : cases) {
    CarrierWords words;
    std::string shown;
    for (const std::string& chunk : c.chunks) {
      words.Feed(chunk);
      shown += "[" + chunk + "]";
    }
    EXPECT_EQ(words.Lost(), c.lost) << shown;
  }
}

// On a cable without modem lines DCD follows DTR; the modem's NO CARRIER
// turns it off until its next CONNECT. A line that reports the modem's own
// DCD keeps it as the modem drives it.
TEST(CarrierWords, TurnDcdOffOnlyWhereThePortCannotReadIt) {
  for (const bool looped : {true, false}) {
    platform::SystemClock clock;
    auto port = std::make_shared<VirtualPort>();
    port->SetLoopedBack(looped);
    port->SetDcd(true);
    auto factory = std::make_unique<VirtualDeviceFactory>();
    factory->Attach(1, port);
    ComService com(std::move(factory), clock);
    int16_t st = 99;
    com.ComOpen(1, 2400, 0, 1, 8, st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(com.CarrierReported(1), !looped);
    auto dcd = [&] {
      int16_t f[8];
      com.ComModemStatus(1, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], st);
      return f[0] != 0;
    };
    auto take = [&](const std::string& bytes) {
      ASSERT_TRUE(port->Deliver(bytes));
      ASSERT_TRUE(
          com.WaitRxCount(1, static_cast<int32_t>(bytes.size()), clock.MonotonicMs() + 5000));
      EXPECT_EQ(com.ComRead(1, 1024, st), bytes);
    };
    EXPECT_TRUE(dcd());
    take("\r\nNO CARRIER\r\n");
    EXPECT_EQ(dcd(), !looped) << "looped " << looped;
    take("\r\nCONNECT 28800\r\n");
    EXPECT_TRUE(dcd()) << "looped " << looped;
    take("\r\nNO CARRIER\r\n");
    com.ComClose(1, st);
    com.ComOpen(1, 2400, 0, 1, 8, st);
    EXPECT_TRUE(dcd()) << "a new open starts with no words heard; looped " << looped;
  }
}

}  // namespace
}  // namespace orderkit::serial
