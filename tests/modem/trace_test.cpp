#include "modem/trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "modem/line_io_fixture.h"
#include "platform/files.h"
#include "support/wait_until.h"

namespace orderkit::modem {
namespace {

using orderkit::testing::WaitUntil;
using testing::LineRig;
using testing::ScopedTempDir;

std::string Dump() {
  std::string bytes;
  static_cast<void>(platform::ReadWholeFile(kTraceFile, bytes));  // none yet: ""
  return bytes;
}

TEST(TraceRecordTest, RecordLayoutByteForByte) {
  struct Case {
    const char* prefix;
    std::string text;
    double seconds;
    std::string want;
  };
  const Case cases[] = {
      {"S>", "ATZ", 36000.5, "S> ATZ  36000.5 \r\n"},
      {"S>", "AT", 0.25, "S> AT  .25 \r\n"},
      {"R>", "\r\nOK\r\n", 86399.99, "R> \r\nOK\r\n  86399.99 \r\n"},
      {"S>", "", 0, "S>   0 \r\n"},
      {"R>", std::string("a\0b", 3), 61.1, std::string("R> a\0b  61.1 \r\n", 15)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TraceRecord(c.prefix, c.text, c.seconds), c.want) << c.prefix << c.text;
  }
}

TEST(TraceLineTest, TwoQuickSendsAppendTwoRecordsInOrder) {
  ScopedTempDir dir;
  LineRig rig({2026, 12, 23, 10, 0, 0, 50});
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  rig.state.TraceMode = kTrue;
  ASSERT_TRUE(
      platform::AppendToFile("modem.dmp", "old\r\n"));  // an existing file in any case is kept
  rig.line->SendText("ATZ", kTrue);
  rig.clock.Advance(10);
  rig.line->SendText("ATE0V1", kTrue);
  EXPECT_EQ(Dump(), "old\r\nS> ATZ  36000.5 \r\nS> ATE0V1  36000.51 \r\n");
  ASSERT_TRUE(WaitUntil([&] { return rig.port1->Written().size() >= 11; }));
  EXPECT_EQ(rig.port1->Written(), "ATZ\rATE0V1\r");  // the CR goes out, untraced
}

TEST(TraceLineTest, ReceivedTextIsWrittenRawAndNothingWithoutTraceMode) {
  ScopedTempDir dir;
  LineRig rig({2026, 12, 23, 0, 1, 2, 3});
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  ASSERT_TRUE(rig.Deliver("RING\r\n"));
  rig.line->PollReceive();
  rig.line->SendText("ATA", kTrue);
  EXPECT_FALSE(platform::FileExists(kTraceFile));
  rig.state.TraceMode = kTrue;
  ASSERT_TRUE(rig.Deliver("\r\nCONNECT 2400\r\n"));
  rig.line->PollReceive();
  EXPECT_EQ(Dump(), "R> \r\nCONNECT 2400\r\n  62.03 \r\n");
}

TEST(TraceLineTest, UnwritableFileDropsTheRecordSilently) {
  ScopedTempDir dir;
  ASSERT_EQ(::mkdir(kTraceFile, 0700), 0);  // a directory where the file should be
  platform::ManualClock clock;
  TraceLine("S>", "ATZ", clock);
  struct stat st {};
  ASSERT_EQ(::stat(kTraceFile, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(TraceCaptionTest, ReplacementsTrimmingAndLastCells) {
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += static_cast<char>('A' + i % 26);
  struct Case {
    std::string caption, text;
    size_t cells;
    std::string want;
  };
  const Case cases[] = {
      {"<<MODEM DUMP>>", "OK\r\n", 100, "<<MODEM DUMP>>OK \\r \\n"},
      {"<<MODEM DUMP>>", long_text, 100, long_text.substr(200)},
      {"  abc  ", "d ", 100, "abcd "},
      {"   ", "x", 100, "x"},
      {"", "\n\r", 100, " \\n \\r"},
      {"0123456789", "\r", 5, "89 \\r"},
      {"abc", "", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TraceCaption(c.caption, c.text, c.cells), c.want)
        << "caption \"" << c.caption << "\" text \"" << c.text << "\"";
  }
}

TEST(TraceLabelTest, PollReceiveInTraceModeShowsTheLabelAndScrollsTheText) {
  ScopedTempDir dir;
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  const testing::RecordingDisplay& label = rig.wait;
  ASSERT_FALSE(label.trace_visible);
  ASSERT_TRUE(rig.Deliver("OK\r\n"));
  rig.line->PollReceive();
  EXPECT_FALSE(label.trace_visible);  // not in trace mode
  rig.state.TraceMode = kTrue;
  ASSERT_TRUE(rig.Deliver("OK\r\n"));
  rig.line->PollReceive();
  EXPECT_TRUE(label.trace_visible);
  EXPECT_EQ(label.trace, "<<MODEM DUMP>>OK \\r \\n");
  std::string block(300, '.');
  block[299] = '!';
  ASSERT_TRUE(rig.Deliver(block));
  rig.line->PollReceive();
  EXPECT_EQ(label.trace, block.substr(200));  // 50 x 2 cells
}

TEST(ShowStatusTest, StatusLineIsTextSpaceDetail) {
  LineRig rig;
  rig.line->ShowStatus("Checking for modem on", "Com2");
  EXPECT_EQ(rig.wait.status, "Checking for modem on Com2");
  rig.line->ShowStatus("Dialing", "");
  EXPECT_EQ(rig.wait.status, "Dialing ");
  rig.line->SetWaitDisplay(nullptr);
  rig.line->ShowStatus("No window", "");  // nothing to write into, nothing breaks
  EXPECT_EQ(rig.wait.status, "Dialing ");
}

}  // namespace
}  // namespace orderkit::modem
