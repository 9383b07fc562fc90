// MODEM.DMP on a disk that fails: the record is dropped without a word and
// the caller goes on; what the file held stays whole (no torn record).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "modem/trace.h"
#include "platform/clock.h"
#include "support/disk_fault_dir.h"

namespace orderkit::modem {
namespace {

using orderkit::testing::FaultDir;

// A trace whose last page has a little room left, so a full disk takes the
// first bytes of a record and refuses the rest.
std::string OldTrace() {
  std::string s;
  const std::string rec = TraceRecord("R>", "OK", 36000.5);
  while (s.size() + rec.size() < 4096 - 8) s += rec;
  return s;
}

TEST(TraceOnABadDisk, FullDiskDropsTheWholeRecord) {
  FaultDir dir(64 * 1024);
  OK_NEED_FAULT_DIR(dir);
  const std::string old = OldTrace();
  dir.Put(kTraceFile, old);
  dir.Fill();
  platform::ManualClock clock;
  TraceLine("S>", "ATDT,18005551234", clock);
  const std::string got = dir.Get(kTraceFile);
  EXPECT_TRUE(got == old) << "a torn record was left in the trace: "
                          << got.substr(std::min(got.size(), old.size()));
  dir.Free();
  TraceLine("S>", "ATDT,18005551234", clock);
  const std::string after = dir.Get(kTraceFile);
  const std::string want =
      old + TraceRecord("S>", "ATDT,18005551234", clock.SecondsSinceMidnight());
  EXPECT_TRUE(after == want) << "after the disk had room again: "
                             << after.substr(std::min(after.size(), old.size()));
}

TEST(TraceOnABadDisk, ReadOnlyDiskDropsTheRecordAndCreatesNothing) {
  FaultDir dir;
  OK_NEED_FAULT_DIR(dir);
  ASSERT_TRUE(dir.SetReadOnly(true));
  platform::ManualClock clock;
  TraceLine("S>", "AT", clock);
  EXPECT_FALSE(dir.Exists(kTraceFile));
}

TEST(TraceOnABadDisk, FullDiskWithoutATraceLeavesNoEmptyFile) {
  FaultDir dir;
  OK_NEED_FAULT_DIR(dir);
  dir.Fill();
  platform::ManualClock clock;
  TraceLine("S>", "AT", clock);
  EXPECT_EQ(dir.Get(kTraceFile), "<missing>");
}

}  // namespace
}  // namespace orderkit::modem
