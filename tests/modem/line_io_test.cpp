#include "modem/line_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "modem/line_io_fixture.h"
#include "platform/files.h"
#include "support/wait_until.h"

namespace orderkit::modem {
namespace {

using orderkit::testing::WaitUntil;
using testing::LineRig;
using testing::ScopedTempDir;

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1))
    ++n;
  return n;
}

// ---- opening and closing ----

TEST(LineIoTest, OpenModemPortReleasesAClosedHolderAndRaisesDtr) {
  LineRig rig;
  int16_t st = 0;
  rig.com->ComOpen(1, 2400, 0, 1, 8, st);
  rig.com->ComClose(1, st);  // port 1 closed, still in the slot
  EXPECT_EQ(rig.line->OpenModemPort(2), kTrue);
  EXPECT_EQ(rig.state.CommPort, 2);
  EXPECT_TRUE(rig.port2->IsOpen());
  EXPECT_TRUE(rig.port2->Dtr());
  EXPECT_EQ(rig.port2->Settings(), (serial::LineSettings{2400, 0, 1, 8}));
}

TEST(LineIoTest, OpenModemPortOnMissingPortFailsButSetsCommPortAndFreesTheWayForTheNext) {
  LineRig rig;
  EXPECT_EQ(rig.line->OpenModemPort(3), kFalse);
  EXPECT_EQ(rig.state.CommPort, 3);
  EXPECT_EQ(rig.line->OpenModemPort(1), kTrue);  // port 3 held the slot
  EXPECT_EQ(rig.state.CommPort, 1);
}

TEST(LineIoTest, SetPortBaudChangesTheOpenPort) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  EXPECT_EQ(rig.line->SetPortBaud(-384), kTrue);
  EXPECT_EQ(rig.port1->Settings().baud, 38400);
  EXPECT_EQ(rig.line->SetPortBaud(3600), kFalse);
  EXPECT_EQ(rig.port1->Settings().baud, 38400);
}

TEST(LineIoTest, CloseModemPortSendsAtBeforeDroppingDtrAndReleasesTheSlot) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  rig.port1->ClearLog();
  rig.line->CloseModemPort();
  EXPECT_EQ(rig.state.CommPort, 1);
  EXPECT_EQ(rig.com->SlotPort(), 0);
  EXPECT_FALSE(rig.port1->IsOpen());
  // The I/O thread may write the bytes in pieces; what counts is that all of
  // them leave before DTR drops.
  std::string order;
  for (const serial::VirtualEvent& e : rig.port1->Log()) {
    if (e.kind == serial::VirtualEvent::kWrite) order += e.bytes;
    if (e.kind == serial::VirtualEvent::kDtr && !e.on) order += "[dtr-]";
    if (e.kind == serial::VirtualEvent::kClose) order += "[close]";
  }
  EXPECT_EQ(order, "AT\r[dtr-][close]");
}

TEST(LineIoTest, CloseModemPortOnAStalledLineGivesUpAfterABoundedWait) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(4), kTrue);  // port 4's far end never reads
  int16_t st = 0;
  rig.com->ComSetRxBuffer(4, serial::kQueueTotal - 128, st);  // a 128-byte transmit queue
  // Fill the cable and then the queue, until the queue stays full.
  int full_checks = 0;
  ASSERT_TRUE(WaitUntil([&] {
    rig.com->ComWrite(4, std::string(64, 'x'), st);
    int32_t sent = 0;
    int16_t queued = 0;
    rig.com->ComTxCount(4, sent, queued, st);
    full_checks = queued == 128 ? full_checks + 1 : 0;
    if (full_checks > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return full_checks == 25;
  }));
  const int64_t start = rig.clock.MonotonicMs();
  rig.line->CloseModemPort();
  const int64_t took = rig.clock.MonotonicMs() - start;
  EXPECT_GE(took, 3000);
  EXPECT_LE(took, 3000 + 128 * 10 * 1000 / 2400 + 200);
  EXPECT_FALSE(rig.port4->IsOpen());
  EXPECT_FALSE(rig.port4->Dtr());
  EXPECT_EQ(rig.com->SlotPort(), 0);
}

// The program ends in the middle of an upload (a stop request), or the user
// cancelled (on a line that stalled): what is queued goes with the port, the
// device's lead too, and the close neither sends "AT" nor waits for a line
// that takes bytes slowly or not at all.
TEST(LineIoTest, CloseModemPortDuringATransferOrAfterACancelDiscardsTheQueueAndDoesNotWait) {
  // At a stop during an upload nothing more is sent; after a Cancel only the
  // "AT" that stops a dial, with its line time and one slice (12 ms at 2400
  // bit/s plus 250 ms), not the 3 s grace.
  struct Case {
    const char* name;
    int16_t transfer_active;
    int16_t cancel_requested;
    int64_t max_ms;
    const char* may_send;
  } cases[] = {{"stop during an upload", kTrue, kFalse, 100, ""},
               {"after a Cancel", kFalse, kTrue, 300, "AT\r"}};
  for (const Case& c : cases) {
    LineRig rig;
    ASSERT_EQ(rig.line->OpenModemPort(4), kTrue);  // port 4's far end never reads
    int16_t st = 0;
    // Fill the cable, then leave an upload's worth queued.
    ASSERT_TRUE(WaitUntil([&] {
      rig.com->ComWrite(4, std::string(1024, 'x'), st);
      return rig.com->TxQueued(4) >= 6 * 1024;
    })) << c.name;
    rig.port4->ClearLog();
    rig.state.TransferActive = c.transfer_active;
    rig.state.CancelRequested = c.cancel_requested;
    const int64_t start = rig.clock.MonotonicMs();
    rig.line->CloseModemPort();
    EXPECT_LE(rig.clock.MonotonicMs() - start, c.max_ms) << c.name;
    EXPECT_FALSE(rig.port4->IsOpen()) << c.name;
    EXPECT_FALSE(rig.port4->Dtr()) << c.name;
    EXPECT_EQ(rig.com->SlotPort(), 0) << c.name;
    std::string sent;
    for (const serial::VirtualEvent& e : rig.port4->Log()) {
      if (e.kind == serial::VirtualEvent::kWrite) sent += e.bytes;
    }
    // Nothing of the queue went out; at most the close's own bytes.
    EXPECT_EQ(std::string(c.may_send).substr(0, sent.size()), sent) << c.name;
  }
}

// ---- sending ----

TEST(LineIoTest, SendTextWithoutPortDoesNothing) {
  LineRig rig;
  rig.state.CommPort = 0;
  rig.line->SendText("ATZ", kTrue);
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  rig.state.CommPort = -1;
  rig.line->SendText("ATZ", kTrue);
  rig.state.CommPort = 1;
  rig.line->SendText("AT", kFalse);
  rig.line->SendText("E0", 5);  // any non-zero flag adds CR
  ASSERT_TRUE(WaitUntil([&] { return rig.port1->Written().size() >= 5; }));
  EXPECT_EQ(rig.port1->Written(), "ATE0\r");
}

// ---- SendAndWait ----

TEST(SendAndWaitTest, SilentPortGetsThreeSendsAndTimesOutAfterSixToNineSeconds) {
  for (int hundredths : {0, 1, 50, 99}) {
    LineRig rig({2026, 12, 23, 10, 0, 0, hundredths});
    ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
    const int64_t start = rig.clock.MonotonicMs();
    EXPECT_EQ(rig.line->SendAndWait("AT\r", {"OK"}, 1, 3, 2), 0);
    const int64_t took = rig.clock.MonotonicMs() - start;
    EXPECT_GE(took, 6000) << "start at ." << hundredths;
    EXPECT_LE(took, 9000) << "start at ." << hundredths;
    EXPECT_TRUE(WaitUntil([&] { return rig.port1->Written().size() >= 9; }));
    EXPECT_EQ(rig.port1->Written(), "AT\rAT\rAT\r") << "start at ." << hundredths;
  }
}

TEST(SendAndWaitTest, EarliestReplyInTheListWinsOverEarliestArrival) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  ASSERT_TRUE(rig.Deliver("\r\nNO CARRIER\r\n"));
  rig.line->PollReceive();
  ASSERT_TRUE(rig.Deliver("\r\nBUSY\r\n"));
  rig.line->PollReceive();
  const int64_t start = rig.clock.MonotonicMs();
  EXPECT_EQ(rig.line->SendAndWait("ATDT5551234\r", {"BUSY", "NO DIALTONE", "NO CARRIER"}, 3, 30, 0),
            1);
  EXPECT_EQ(rig.clock.MonotonicMs(), start);  // found on the first pass, no waiting
}

TEST(SendAndWaitTest, ReplyArrivingDuringTheWaitIsFoundThroughTheTimer) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  const int64_t start = rig.clock.MonotonicMs();
  rig.pump.At(start + 1200, [&] { ASSERT_TRUE(rig.Deliver("AT\r\r\nOK\r\n")); });
  EXPECT_EQ(rig.line->SendAndWait("AT\r", {"ERROR", "OK"}, 2, 3, 2), 2);
  const int64_t took = rig.clock.MonotonicMs() - start;
  EXPECT_GE(took, 1200);
  EXPECT_LE(took, 1200 + 2 * 55);  // within a tick or two
  EXPECT_TRUE(WaitUntil([&] { return rig.port1->Written().size() >= 3; }));
  EXPECT_EQ(rig.port1->Written(), "AT\r");
}

// With the wait window up, a reply that wakes the wait is taken at once,
// not at the window's next 55 ms tick; without the window only the tick
// takes it.
TEST(SendAndWaitTest, AReplyIsTakenWhenItArrivesNotAtTheNextTick) {
  constexpr int64_t kArrives = 1213;  // ticks at 1210 and 1265
  const struct {
    const char* name;
    bool wait_shown;
    int64_t found_at;
  } cases[] = {{"wait window up", true, kArrives}, {"no wait window", false, 1265}};
  for (const auto& c : cases) {
    for (const bool send_and_wait : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (send_and_wait ? ", SendAndWait" : ", WaitForReply"));
      LineRig rig;
      rig.state.WaitShown = c.wait_shown ? kTrue : kFalse;
      ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
      const int64_t start = rig.clock.MonotonicMs();
      rig.pump.At(start + kArrives, [&] { ASSERT_TRUE(rig.Deliver("AT\r\r\nOK\r\n")); });
      if (send_and_wait) {
        EXPECT_EQ(rig.line->SendAndWait("AT\r", {"ERROR", "OK"}, 2, 3, 2), 2);
      } else {
        EXPECT_EQ(rig.line->WaitForReply("OK", 5), kTrue);
      }
      EXPECT_EQ(rig.clock.MonotonicMs() - start, c.found_at);
    }
  }
}

TEST(SendAndWaitTest, OnlyTheFirstNRepliesAreLookedFor) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  ASSERT_TRUE(rig.Deliver("CONNECT 2400\r\n"));
  rig.line->PollReceive();
  EXPECT_EQ(rig.line->SendAndWait("", {"OK", "CONNECT"}, 1, 1, 0), 0);
  EXPECT_EQ(rig.line->SendAndWait("", {"OK", "CONNECT"}, 9, 1, 0), 2);  // n beyond the list
}

TEST(SendAndWaitTest, CancelEndsTheWaitAtTheNextPass) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  const int64_t start = rig.clock.MonotonicMs();
  rig.pump.At(start + 1500, [&] { rig.state.CancelRequested = kTrue; });
  EXPECT_EQ(rig.line->SendAndWait("AT\r", {"OK"}, 1, 3, 2), 0);
  const int64_t took = rig.clock.MonotonicMs() - start;
  EXPECT_GE(took, 1500);
  EXPECT_LE(took, 1500 + 55);
  EXPECT_TRUE(WaitUntil([&] { return rig.port1->Written().size() >= 3; }));
  EXPECT_EQ(rig.port1->Written(), "AT\r");
}

TEST(SendAndWaitTest, WaitingDoesNotSpin) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  EXPECT_EQ(rig.line->SendAndWait("AT\r", {"OK"}, 1, 3, 0), 0);
  // About one pass per timer tick, a few around each seconds change (the
  // time of day has hundredths only), not thousands.
  EXPECT_LE(rig.pump.waits, 3000 / 55 + 3 * 10);
}

// ---- WaitForReply ----

TEST(WaitForReplyTest, WaitsNinetyOneTicksAlsoAcrossMidnight) {
  const platform::DateTime starts[] = {
      {2026, 12, 23, 10, 0, 0, 0}, {2026, 12, 23, 23, 59, 59, 0}, {2026, 12, 23, 23, 59, 57, 37}};
  for (const platform::DateTime& s : starts) {
    LineRig rig(s);
    ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
    const int64_t start = rig.clock.MonotonicMs();
    EXPECT_EQ(rig.line->WaitForReply("login:", 5), kFalse);
    const int64_t took = rig.clock.MonotonicMs() - start;
    // 91 ticks are 5000 ms; the tick count moves every 55 ms.
    EXPECT_GE(took, 5000 - 55) << s.hour << ":" << s.minute << ":" << s.second;
    EXPECT_LE(took, 5000 + 10) << s.hour << ":" << s.minute << ":" << s.second;
  }
}

TEST(WaitForReplyTest, FindsTheTextIgnoringCaseAndStopsOnCancel) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  const int64_t start = rig.clock.MonotonicMs();
  rig.pump.At(start + 2000, [&] { ASSERT_TRUE(rig.Deliver("\r\nTelvane LOGIN: ")); });
  EXPECT_EQ(rig.line->WaitForReply("login:", 10), kTrue);
  EXPECT_LE(rig.clock.MonotonicMs() - start, 2000 + 2 * 55);

  rig.pump.At(rig.clock.MonotonicMs() + 700, [&] { rig.state.CancelRequested = kTrue; });
  const int64_t again = rig.clock.MonotonicMs();
  EXPECT_EQ(rig.line->WaitForReply("welcome", 10), kFalse);
  EXPECT_LE(rig.clock.MonotonicMs() - again, 700 + 55);
}

// ---- the reply buffer ----

TEST(ReplyBufferTest, ReplyContainsIgnoresCaseOfLettersOnly) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  ASSERT_TRUE(rig.Deliver("AT\r\r\nOK\r\nconnect \x81\r\n"));
  rig.line->PollReceive();
  const std::pair<std::string, int16_t> cases[] = {{"ok", kTrue},
                                                   {"OK", kTrue},
                                                   {"\r\nok\r\n", kTrue},
                                                   {"CONNECT", kTrue},
                                                   {"", kFalse},
                                                   {"\x9a", kFalse},
                                                   {"\x81", kTrue},
                                                   {"OK\r\nX", kFalse},
                                                   {"at\r\r\nok\r\nconnect \x81\r\n", kTrue},
                                                   {"at\r\r\nok\r\nconnect \x81\r\n!", kFalse}};
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(rig.line->ReplyContains(text), want) << "text \"" << text << "\"";
  }
}

TEST(ReplyBufferTest, KeepsTheFirst2048BytesWhileTheTraceGetsAll) {
  ScopedTempDir dir;
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  rig.state.TraceMode = kTrue;
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(rig.Deliver(data));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.line->PollReceive(), 0);
  EXPECT_EQ(rig.line->ReplyLength(), 2048);
  std::string reply;
  rig.line->GetReply(reply);
  EXPECT_EQ(reply, data.substr(0, 2048));
  std::string dump;
  ASSERT_TRUE(platform::ReadWholeFile("MODEM.DMP", dump));
  // Three records of at most 1024 bytes each, in order.
  std::string traced;
  size_t pos = 0;
  while ((pos = dump.find("R> ", pos)) != std::string::npos) {
    const size_t text_end = dump.find(' ', pos + 3);
    traced += dump.substr(pos + 3, text_end - pos - 3);
    pos = text_end;
  }
  EXPECT_EQ(traced, data);
  EXPECT_EQ(Count(dump, "\r\n"), 3);
}

TEST(ReplyBufferTest, PollReceiveStaysAwayDuringATransfer) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  ASSERT_TRUE(rig.Deliver("ZRQINIT"));
  rig.state.TransferActive = kTrue;
  rig.line->PollReceive();
  EXPECT_EQ(rig.line->ReplyLength(), 0);
  int16_t waiting = 0, st = 0;
  rig.com->ComRxCount(1, waiting, st);
  EXPECT_EQ(waiting, 7);
}

// ---- FlushInput ----

TEST(FlushInputTest, ZeroSecondsReturnsAtOnceAndDiscardsUpTo1024WaitingBytes) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  ASSERT_TRUE(rig.Deliver("OK\r\n"));
  rig.line->PollReceive();
  ASSERT_TRUE(rig.Deliver(std::string(1500, 'z')));
  rig.line->FlushInput(0);
  EXPECT_EQ(rig.pump.waits, 0);
  EXPECT_EQ(rig.line->ReplyLength(), 0);
  int16_t waiting = 0, st = 0;
  rig.com->ComRxCount(1, waiting, st);
  EXPECT_EQ(waiting, 1500 - 1024);
  // What still arrives lands in the buffer at the next tick.
  rig.pump.WaitEvents(rig.clock.MonotonicMs() + 55);
  EXPECT_EQ(rig.line->ReplyLength(), 1500 - 1024);
}

TEST(FlushInputTest, CountsTheCallersSecondsDownIgnoringCancelAndDropsWhatCameMeanwhile) {
  for (int hundredths : {0, 50, 99}) {
    LineRig rig({2026, 12, 23, 10, 0, 0, hundredths});
    ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
    const int64_t start = rig.clock.MonotonicMs();
    rig.pump.At(start + 300, [&] {
      rig.state.CancelRequested = kTrue;
      ASSERT_TRUE(rig.Deliver("RING\r\n"));
    });
    int16_t seconds = 3;
    rig.line->FlushInput(seconds);
    const int64_t took = rig.clock.MonotonicMs() - start;
    EXPECT_EQ(seconds, 0);
    EXPECT_GE(took, 2000) << "start at ." << hundredths;
    EXPECT_LE(took, 3000) << "start at ." << hundredths;
    EXPECT_EQ(rig.line->ReplyLength(), 0);
  }
}

// ---- helpers ----

TEST(SplitFieldsTest, FillsNFieldsAndClearsOneMore) {
  struct Case {
    std::string text;
    char sep;
    int16_t n;
    std::vector<std::string> want;  // elements 0 to n
  };
  const Case cases[] = {
      {"5551234|ORDER", '|', 4, {"5551234", "ORDER", "", "", ""}},
      {"a,b,c,d", ',', 2, {"a", "b", ""}},
      {"", '|', 2, {"", "", ""}},
      {"|x|", '|', 3, {"", "x", "", ""}},
      {"no separator", '|', 1, {"no separator", ""}},
      {"a|b", '|', 0, {""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list(7, "old");
    SplitFields(c.text, c.sep, list, c.n);
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(list[i], c.want[i]) << "\"" << c.text << "\" n=" << c.n << " element " << i;
    }
    EXPECT_EQ(list[c.want.size()], "old") << "\"" << c.text << "\" n=" << c.n;
  }
  std::vector<std::string> small;
  SplitFields("x|y", '|', small, 3);
  EXPECT_EQ(small, (std::vector<std::string>{"x", "y", "", ""}));
}

TEST(BiosTicksTest, CountsEighteenPointTwoPerSecondSinceMidnight) {
  const std::pair<platform::DateTime, uint32_t> cases[] = {
      {{2026, 1, 1, 0, 0, 0, 0}, 0},
      {{2026, 1, 1, 0, 0, 5, 0}, 91},
      {{2026, 1, 1, 10, 0, 0, 0}, 655200},
      {{2026, 1, 1, 23, 59, 59, 99}, 1572479},
  };
  for (const auto& [t, ticks] : cases) {
    platform::ManualClock clock(t);
    EXPECT_EQ(BiosTicks(clock), ticks) << t.hour << ":" << t.minute << ":" << t.second;
  }
}

}  // namespace
}  // namespace orderkit::modem
