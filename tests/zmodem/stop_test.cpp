// A confirmed Cancel ends every wait of an upload within one slice, the
// waits for room in the transmit queue included, and what is still queued
// then is discarded rather than sent: a receiver that answers with junk
// at 2400 bit/s, on the manual clock.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "paced_line.h"
#include "platform/clock.h"
#include "receiver_fixture.h"
#include "serial/com_service.h"
#include "serial/line_pacer.h"
#include "support/temp_dir.h"
#include "zmodem/codec.h"
#include "zmodem/sender.h"

namespace orderkit::zmodem {
namespace {

using testing::FarEnd;
using testing::PacedLines;

// A header that parses as far as its CRC, which is wrong.
const std::string kBadHeader =
    "**\x18"
    "B0100000023dead\r\n";

struct CancelRun {
  int16_t status = 0;
  int64_t cancelled_at = -1;  // virtual ms
  int64_t ended_at = 0;
  int32_t queued_at_cancel = 0;
  size_t sent_at_cancel = 0;
  std::string sent;
};

// Uploads a file to a receiver that answers every wait with `junk`
// headers that never parse; the user's Cancel is confirmed at cancel_ms.
CancelRun UploadCancelledAt(int64_t cancel_ms, int junk) {
  orderkit::testing::TempDir dir;
  dir.Write("f.bin", std::string(4000, 'x'));
  platform::ManualClock clock;
  auto far = std::make_shared<FarEnd>();
  serial::ComService com(std::make_unique<PacedLines>(far, 2400), clock);
  int16_t st = 0;
  com.ComOpen(1, 2400, 0, 1, 8, st);
  EXPECT_EQ(st, 0);
  std::string burst;
  for (int i = 0; i < junk; ++i) burst += kBadHeader;

  CancelRun r;
  testing::ScriptedHost host;
  host.wait = [&](int64_t until_ms) {
    [[maybe_unused]] ssize_t n = ::send(far->fd.Get(), burst.data(), burst.size(), MSG_DONTWAIT);
    const int32_t before = com.TxQueued(1);
    clock.AdvanceTo(std::min(until_ms, clock.MonotonicMs() + 100));
    // Real time for the I/O thread to take the junk and the line's room.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    int16_t rx = 0, s = 0;
    while (std::chrono::steady_clock::now() < give_up) {
      com.ComRxCount(1, rx, s);
      if (rx > 0 && com.TxQueued(1) != before) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (r.cancelled_at < 0 && clock.MonotonicMs() >= cancel_ms) {
      r.cancelled_at = clock.MonotonicMs();
      r.queued_at_cancel = com.TxQueued(1);
      std::lock_guard<std::mutex> lock(far->mu);
      r.sent_at_cancel = far->sent.size();
    }
  };
  // Confirmed in the wait window, while the sender waits.
  host.cancel = [&] { return r.cancelled_at >= 0; };
  ZmodemLink link{com, clock, &host};
  const std::vector<std::string> specs = {dir.path() + "/f.bin"};
  const std::vector<int16_t> options = {0, 1};
  std::vector<TransferFileStatus> list(2);
  int16_t port = 1, count = 1, files = 0, status_var = 0;
  ZmodemSend(link, port, specs, count, options, list, files, status_var, r.status);
  r.ended_at = clock.MonotonicMs();
  std::lock_guard<std::mutex> lock(far->mu);
  r.sent = far->sent;
  return r;
}

TEST(CancelDuringUpload, EndsEveryWaitWithinASliceAndDiscardsWhatIsQueued) {
  struct Case {
    const char* what;
    int64_t cancel_ms;
    int junk;
    int32_t queued_at_least;  // the queue of repeated ZRQINITs by then
  } cases[] = {{"while headers are read", 2000, 1, 0},
               {"while the queue is full of ZRQINITs", 20000, 5, 8192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CancelRun r = UploadCancelledAt(c.cancel_ms, c.junk);
    EXPECT_EQ(r.status, -1);
    ASSERT_GE(r.cancelled_at, 0) << "ended before the Cancel, at " << r.ended_at;
    EXPECT_GE(r.queued_at_cancel, c.queued_at_least);
    // The slice, the cancel sequence's own line time, the clock's step.
    EXPECT_LE(r.ended_at - r.cancelled_at, 250 + 37 * 1000 / 240 + 100);
    // What was queued went; the cancel sequence went out after it.
    EXPECT_LE(r.sent.size() - r.sent_at_cancel, serial::LinePacer::kLeadMinBytes + 37u + 64u);
    ASSERT_GE(r.sent.size(), 37u);
    EXPECT_EQ(r.sent.substr(r.sent.size() - 37), CancelSequence());
  }
}

}  // namespace
}  // namespace orderkit::zmodem
