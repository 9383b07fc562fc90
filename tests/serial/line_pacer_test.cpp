#include "serial/line_pacer.h"

#include <gtest/gtest.h>

namespace orderkit::serial {
namespace {

// 9600 bit/s at 10 bits a character: 0.96 bytes per millisecond.
LinePacer At9600() {
  LinePacer p;
  p.SetLine(9600, 10);
  return p;
}

TEST(LinePacer, TheLeadIsAFractionOfASecondOfLineTimeAndAtLeastAFewDozenBytes) {
  struct Case {
    int32_t baud;
    int64_t lead;
  } cases[] = {{115200, 2304}, {9600, 192}, {2400, 64}, {300, 64}};
  for (const Case& c : cases) {
    LinePacer p;
    p.SetLine(c.baud, 10);
    EXPECT_EQ(p.LeadBytes(), c.lead) << c.baud << " bit/s";
  }
}

TEST(LinePacer, TheModelLetsBytesLeaveAtTheLineSpeed) {
  LinePacer p = At9600();
  int64_t retry = -1;
  EXPECT_EQ(p.Room(1000, -1, retry), 192);
  p.Sent(192, 1000);
  EXPECT_EQ(p.Room(1000, -1, retry), 0);
  // Nine tenths of the lead are room again after 173 bytes of line time: 181 ms.
  EXPECT_EQ(retry, 1181);
  EXPECT_EQ(p.Ahead(1050), 144);
  // Half the lead ahead: no room yet, the lead is refilled in one piece.
  EXPECT_EQ(p.Room(1100, -1, retry), 0);
  EXPECT_EQ(retry, 1181);
  EXPECT_EQ(p.Room(1180, -1, retry), 0) << "refilled before the lead is down to a tenth";
  EXPECT_EQ(p.Room(1181, -1, retry), 173);
  EXPECT_EQ(p.Ahead(1200), 0);
  EXPECT_EQ(p.Ahead(5000), 0) << "an idle line holds nothing, not a negative count";
  p.Sent(10, 5000);
  EXPECT_EQ(p.Ahead(5000), 10);
}

TEST(LinePacer, ADriverCountReplacesTheModel) {
  LinePacer p = At9600();
  int64_t retry = -1;
  p.Sent(192, 0);  // the model would say full
  EXPECT_EQ(p.Room(0, 0, retry), 192) << "the driver says its queue is empty";
  EXPECT_EQ(p.Room(0, 4000, retry), 0);
  EXPECT_EQ(retry, 0 + (4000 - 19) * 1000 / 960 + 1);
}

TEST(LinePacer, AFewWaitingBytesGoAtOnceWhileTheyFitAndMoreWaitForTheRefill) {
  // 2400 bit/s: 0.24 bytes a millisecond, a lead of 64 bytes; 15 handed
  // over at 0 are 13 ahead at 9 ms, more than a tenth of the lead.
  struct Case {
    int64_t handed, waiting, room;
  } cases[] = {
      {15, 0, 0},   // not said: the refill rule
      {15, 5, 51},  // a command line
      {15, 6, 51},  // a tenth of the lead
      {15, 7, 0},   // more than a few: they wait for the refill
      {62, 5, 0},   // they would not fit in the lead
  };
  for (const Case& c : cases) {
    LinePacer p;
    p.SetLine(2400, 10);
    p.Sent(c.handed, 0);
    int64_t retry = -1;
    EXPECT_EQ(p.Room(9, -1, retry, c.waiting), c.room)
        << c.handed << " handed over, " << c.waiting << " waiting";
  }
  // A lead grown long over a clean upload keeps its refills: a data
  // subpacket is not a few bytes.
  LinePacer fast;
  fast.SetLine(115200, 10);
  fast.Sent(4 * LinePacer::kCleanBytes, 0);
  int64_t retry = -1;
  ASSERT_EQ(fast.LeadBytes(), 11520);
  fast.Sent(5000, 1000000);
  EXPECT_EQ(fast.Room(1000000, -1, retry, 1024), 0);
  EXPECT_EQ(fast.Room(1000000, -1, retry, 200), 11520 - 5000);
}

TEST(LinePacer, DiscardForgetsWhatWasHandedOver) {
  LinePacer p = At9600();
  int64_t retry = -1;
  p.Sent(500, 0);
  p.Discard();
  EXPECT_EQ(p.Room(0, -1, retry), 192);
}

}  // namespace
}  // namespace orderkit::serial

namespace orderkit::serial {
namespace {

// 115200 bit/s: a lead of 200 ms is 2304 bytes, of 1 s 11520.
TEST(LinePacer, TheLeadGrowsWhileTheLineStaysCleanAndIsShortAgainAfterAFlush) {
  LinePacer p;
  p.SetLine(115200, 10);
  int64_t retry = -1;
  struct Step {
    int64_t handed;  // bytes handed over since the step before, no flush
    int64_t lead;
  } steps[] = {{0, 2304},
               {LinePacer::kCleanBytes, 2304},
               {LinePacer::kCleanBytes / 2, 2304 + (11520 - 2304) / 2},
               {LinePacer::kCleanBytes / 2, 11520},
               {10 * LinePacer::kCleanBytes, 11520}};
  int64_t now = 0;
  for (const Step& s : steps) {
    p.Sent(s.handed, now);
    now += 100000;  // the line has carried it all
    EXPECT_EQ(p.LeadBytes(), s.lead) << "after " << s.handed;
    EXPECT_EQ(p.Room(now, -1, retry), s.lead) << "an empty line takes the whole lead";
  }
  p.Discard();
  EXPECT_EQ(p.LeadBytes(), 2304);
  EXPECT_EQ(p.Room(now, -1, retry), 2304);
  p.Sent(LinePacer::kCleanBytes, now);
  EXPECT_EQ(p.LeadBytes(), 2304) << "the lead grows again only after a clean stretch";
}

}  // namespace
}  // namespace orderkit::serial
