// The lead the device holds ahead of the line grows while an upload runs
// clean and is short again at the first reposition: from the moment a
// ZRPOS is sent until the ZDATA for the offset it asks for, the line
// carries at most the long lead at the first error of a clean stretch,
// and no more than the short lead at the errors that follow it. A paced
// line at 115200 bit/s on the manual clock, a receiver of the test's own.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "paced_line.h"
#include "receiver_fixture.h"
#include "serial/com_service.h"
#include "support/temp_dir.h"
#include "zmodem/codec.h"
#include "zmodem/sender.h"

namespace orderkit::zmodem {
namespace {

using testing::FarEnd;
using testing::PacedLines;
using testing::SentFrame;

struct Answer {
  uint32_t asked = 0;
  int64_t lead = 0;  // the device's lead when the request went out
  size_t carried = std::string::npos;
};

TEST(RepositionLead, OnlyTheFirstErrorOfACleanStretchMeetsTheLongLead) {
  orderkit::testing::TempDir dir;
  const std::string data = testing::PatternBytes(320 << 10, 7);
  dir.Write("f.bin", data);
  platform::ManualClock clock;
  auto far = std::make_shared<FarEnd>();
  serial::ComService com(std::make_unique<PacedLines>(far, 115200), clock);
  int16_t st = 0;
  com.ComOpen(1, -1152, 0, 1, 8, st);
  ASSERT_EQ(st, 0);

  // Where the receiver meets a damaged subpacket: after a long clean
  // stretch, then twice soon after.
  const std::vector<uint32_t> errors = {200 << 10, 212 << 10, 224 << 10};
  size_t next_error = 0;
  testing::SentParser parser;
  size_t taken = 0;
  int last_type = -1;
  bool accepting = false;
  uint32_t expected = 0;
  std::string received;
  std::vector<Answer> answers;
  size_t asked_from = 0;  // far->sent's size when the request went out
  const auto reply = [&](const std::string& bytes) {
    [[maybe_unused]] ssize_t n = ::send(far->fd.Get(), bytes.data(), bytes.size(), MSG_DONTWAIT);
  };
  const auto pump = [&] {
    std::string fresh;
    {
      std::lock_guard<std::mutex> lock(far->mu);
      fresh = far->sent.substr(taken);
      taken = far->sent.size();
      if (!answers.empty() && answers.back().carried == std::string::npos) {
        const size_t at = far->sent.find(
            EncodeBinaryHeader(ZDATA, OffsetHeader(answers.back().asked), 32, false), asked_from);
        if (at != std::string::npos) answers.back().carried = at - asked_from;
      }
    }
    parser.Feed(fresh);
    for (const SentFrame& f : parser.Take()) {
      if (f.kind == SentFrame::kHex && f.type == ZRQINIT) {
        reply(EncodeHexHeader(ZRINIT, {0, 0, 0, CANFDX | CANOVIO | CANFC32}));
      } else if (f.kind == SentFrame::kBinary) {
        last_type = f.type;
        if (f.type == ZDATA) accepting = f.crc_ok && f.Offset() == expected;
        if (f.type == ZEOF && f.Offset() == expected)
          reply(EncodeHexHeader(ZRINIT, {0, 0, 0, CANFDX | CANOVIO | CANFC32}));
        if (f.type == ZFIN) reply(EncodeHexHeader(ZFIN, {0, 0, 0, 0}));
      } else if (f.kind == SentFrame::kData && last_type == ZFILE) {
        last_type = -1;
        reply(EncodeHexHeader(ZRPOS, OffsetHeader(0)));
      } else if (f.kind == SentFrame::kData && last_type == ZDATA && accepting) {
        if (next_error < errors.size() && expected >= errors[next_error]) {
          ++next_error;
          accepting = false;
          Answer a;
          a.asked = expected;
          std::lock_guard<std::mutex> lock(far->mu);
          // What the device holds now is carried whatever comes next.
          a.lead = far->pacer.LeadBytes();
          asked_from =
              far->sent.size() - static_cast<size_t>(far->pacer.Ahead(clock.MonotonicMs()));
          answers.push_back(a);
          reply(EncodeHexHeader(ZRPOS, OffsetHeader(expected)));
          continue;
        }
        if (!f.crc_ok) continue;
        received += f.payload;
        expected += static_cast<uint32_t>(f.payload.size());
        if (f.end == ZCRCW || f.end == ZCRCQ) reply(EncodeHexHeader(ZACK, OffsetHeader(expected)));
      }
    }
  };

  testing::ScriptedHost host;
  host.status = [&](int16_t&) { pump(); };
  host.wait = [&](int64_t until_ms) {
    pump();
    const int32_t before = com.TxQueued(1);
    clock.AdvanceTo(std::min(until_ms, clock.MonotonicMs() + 50));
    // Real time for the I/O thread to use the line's room and the replies.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (com.TxQueued(1) == before && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ZmodemLink link{com, clock, &host};
  const std::vector<std::string> specs = {dir.path() + "/f.bin"};
  const std::vector<int16_t> options = {0, 1};
  std::vector<TransferFileStatus> list(2);
  int16_t port = 1, count = 1, files = 0, status_var = 0, status = 0;
  ZmodemSend(link, port, specs, count, options, list, files, status_var, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(received == data) << received.size() << " of " << data.size() << " bytes";

  serial::LinePacer line;
  line.SetLine(115200, 10);
  std::string closing(12, 'A');
  AppendDataSubpacket(closing, {}, ZCRCE, 32, false);
  const size_t short_bound = static_cast<size_t>(line.ShortLeadBytes()) + closing.size();
  const size_t long_bound =
      static_cast<size_t>(line.ShortLeadBytes() * serial::LinePacer::kLongLeadMs /
                          serial::LinePacer::kLeadMs) +
      closing.size();
  ASSERT_EQ(answers.size(), errors.size());
  for (size_t i = 0; i < answers.size(); ++i) {
    const Answer& a = answers[i];
    SCOPED_TRACE("ZRPOS " + std::to_string(a.asked));
    ASSERT_NE(a.carried, std::string::npos) << "never answered";
    std::printf("ZRPOS %u: lead %lld, carried %zu (bounds %zu, %zu)\n", a.asked,
                static_cast<long long>(a.lead), a.carried, long_bound, short_bound);
    if (i == 0) {
      EXPECT_GT(a.lead, line.ShortLeadBytes()) << "the lead did not grow on a clean line";
      EXPECT_LE(a.carried, long_bound);
    } else {
      EXPECT_EQ(a.lead, line.ShortLeadBytes()) << "the lead grew again within 12 KiB";
      EXPECT_LE(a.carried, short_bound);
    }
  }
}

}  // namespace
}  // namespace orderkit::zmodem
