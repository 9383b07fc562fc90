// MODEM.DMP on files that fail (full, broken, read-only, no descriptor
// left): the record is dropped without a word and the caller goes on; what
// the file held stays whole, no file is made, and the next record once the
// fault is gone is written. That an append on a real full disk takes a
// record whole or not at all is the append's own test, on a tmpfs.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "modem/trace.h"
#include "platform/clock.h"
#include "platform/memory_files.h"

namespace orderkit::modem {
namespace {

TEST(TraceOnFailingFiles, DropsTheRecordKeepsTheTraceAndGoesOnAfterwards) {
  for (const int error : {ENOSPC, EIO, EROFS, EMFILE}) {
    for (const bool there : {true, false}) {
      SCOPED_TRACE(std::string(std::strerror(error)) + (there ? ", trace there" : ", no trace"));
      platform::MemoryFiles files;
      const std::string old = there ? TraceRecord("R>", "OK", 36000.5) : "";
      if (there) files.Put(kTraceFile, old);
      files.Fail(platform::MemoryFiles::kWrites, error);
      platform::ManualClock clock;
      TraceLine("S>", "ATDT,18005551234", clock, files);
      if (there) {
        EXPECT_EQ(files.Find(kTraceFile)->bytes, old);
      } else {
        EXPECT_EQ(files.Find(kTraceFile), nullptr) << "a file was made";
      }
      files.Heal();
      TraceLine("S>", "ATDT,18005551234", clock, files);
      ASSERT_NE(files.Find(kTraceFile), nullptr);
      EXPECT_EQ(files.Find(kTraceFile)->bytes,
                old + TraceRecord("S>", "ATDT,18005551234", clock.SecondsSinceMidnight()));
      EXPECT_EQ(files.Find(kTraceFile)->mode & 0777, 0600u);
    }
  }
}

}  // namespace
}  // namespace orderkit::modem
