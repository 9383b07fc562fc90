// The whole call on the modem core with real ZMODEM peers: lrzsz's `sz`
// sends, the host's `rz` receives.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "modemsim/sim_fixture.h"
#include "platform/clock.h"
#include "tools/modemsim/inbox.h"
#include "tools/modemsim/modem.h"
#include "tools/modemsim/order_host.h"

namespace orderkit::modemsim {
namespace {

using testing::ReadFile;
using testing::SzSender;
using testing::TempDir;
using testing::WriteAll;

// The format string holds a pipe itself, so date and time come out as two fields: 23 December
// 2026, 10:00:00 gives 12/23/26|10:00:00. The time is that of the clock the host is built on.
std::string Record(const platform::Clock& clock, const std::string& dial) {
  const platform::DateTime t = clock.Now();
  char when[32];
  std::snprintf(when, sizeof when, "%02d/%02d/%02d|%02d:%02d:%02d", t.month, t.day, t.year % 100,
                t.hour, t.minute, t.second);
  return std::string("abc|ordfast|1.00|DOS|") + when + "|" + dial + "||\n";
}

class UploadTest : public ::testing::Test {
 protected:
  UploadTest() : inbox_(dir_ / "inbox", clock_) {}

  // Takes the call past the log-in. The ASSERT macros leave only this method, so a test body goes
  // on after a failed start. The host must exist before the modem, which is given a plain pointer
  // to it.
  void Start(const std::string& text) {
    std::string error;
    ASSERT_TRUE(ParseScenario(text, scenario_, error)) << error;
    host_ = std::make_unique<OrderHost>(scenario_, clock_, inbox_, "COM2");
    modem_ = std::make_unique<Modem>(scenario_, clock_, host_.get());
    // Dial and log in as the program would.
    modem_->Write("ATDT,8005551234\r");
    // The manual clock stands still until it is advanced. The output of both minutes is joined, so
    // it doesn't matter in which of them CONNECT and the login prompt arrive.
    clock_.Advance(60000);
    std::string out = modem_->Read();
    clock_.Advance(60000);
    out += modem_->Read();
    ASSERT_NE(out.find("CONNECT"), std::string::npos) << out;
    ASSERT_NE(out.find("login:"), std::string::npos) << out;
    modem_->Write(Record(clock_, "ATDT,8005551234"));
    out = modem_->Read();
    ASSERT_NE(out.find("edure."), std::string::npos) << out;
  }

  // Moves bytes between sz's terminal and the modem until sz ends, the line
  // drops or the real-time budget is spent. Returns everything the modem sent to sz.
  std::string Pump(SzSender& sz, int budget_ms) {
    std::string to_sender;
    // sz and rz are real processes, so the budget runs on real time; the manual clock is not moved
    // in here.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
    int rounds_after_exit = 0;  // sz's last bytes ("OO") still have to go out
    while (std::chrono::steady_clock::now() < end && rounds_after_exit < 20) {
      // A negative WaitFd means there is no second descriptor to watch, and poll is then given
      // just the first entry. The 5 ms limit lets the modem be read even when neither side has
      // data.
      pollfd fds[2] = {{sz.master(), POLLIN, 0}, {host_->WaitFd(), POLLIN, 0}};
      ::poll(fds, host_->WaitFd() >= 0 ? 2 : 1, 5);
      char buf[4096];
      // Drains sz's terminal until read returns 0 or less. The descriptor has to be non-blocking,
      // or the read after the last byte would stall the round.
      for (;;) {
        const ssize_t n = ::read(sz.master(), buf, sizeof buf);
        if (n <= 0) break;
        modem_->Write(std::string_view(buf, static_cast<size_t>(n)));
        from_sender_.append(buf, static_cast<size_t>(n));
      }
      const std::string out = modem_->Read();
      to_sender += out;
      WriteAll(sz.master(), out);
      // Checked after the read above, so the text that comes with a lost line, such as NO CARRIER,
      // is already in to_sender.
      if (!modem_->Online()) break;
      if (sz.Wait(0) >= 0) ++rounds_after_exit;
    }
    // What rz says after sz has gone.
    const auto rz_end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (host_->stage() == OrderHost::Stage::kUpload &&
           std::chrono::steady_clock::now() < rz_end) {
      to_sender += modem_->Read();
      ::usleep(2000);
    }
    return to_sender;
  }

  // Order matters: inbox_ is built from dir_ and clock_, and destruction in reverse removes the
  // modem before the host it points to, and the host before the inbox.
  TempDir dir_;
  platform::ManualClock clock_;
  Inbox inbox_;
  Scenario scenario_;
  std::unique_ptr<OrderHost> host_;
  std::unique_ptr<Modem> modem_;
  std::string from_sender_;
};

// Shows at most the last 80 bytes as hex. The unsigned loop variable keeps a byte such as 0x8a at
// two digits; as a negative char it would become ffffff8a.
std::string Tail(const std::string& s) {
  std::string out;
  for (unsigned char c : s.substr(s.size() > 80 ? s.size() - 80 : 0)) {
    char b[8];
    std::snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  return out;
}

TEST_F(UploadTest, InboxReceivesTheFileByteForByte) {
  Start("prompt-delay=0");
  const std::string order = testing::SampleOrderBytes(40000);
  testing::WriteFile(dir_ / "TELVDLG.DAT", order);
  SzSender sz(dir_ / "TELVDLG.DAT");
  ASSERT_TRUE(sz.started()) << "sz (lrzsz) is needed";
  const std::string to_sender = Pump(sz, 30000);
  EXPECT_EQ(sz.Wait(1000), 0);
  EXPECT_EQ(host_->stage(), OrderHost::Stage::kDone);
  EXPECT_TRUE(host_->sender_finished());
  EXPECT_EQ(host_->upload_exit_code(), 0)
      << "to sz: " << Tail(to_sender) << "\nfrom sz: " << Tail(from_sender_)
      << "\nrz said: " << ReadFile(dir_ / "inbox/call-001.rz.log")
      << "\nlog: " << ReadFile(inbox_.LogPath());
  const std::string got = ReadFile(dir_ / "inbox/call-001/TELVDLG.DAT");
  EXPECT_EQ(got.size(), order.size());
  // Compared through a bool so that a mismatch doesn't print both 40000-byte strings.
  EXPECT_TRUE(got == order) << "the received file differs";
  EXPECT_NE(ReadFile(inbox_.LogPath()).find("upload complete"), std::string::npos);
  // The call stays up after the upload; the program's bytes are ignored.
  EXPECT_TRUE(modem_->Online());
  modem_->Write("AT\r");
  EXPECT_EQ(modem_->Read(), "");
}

TEST_F(UploadTest, CarrierLostMidUploadEndsTheReceiver) {
  Start("prompt-delay=0,drop-upload=3000");
  testing::WriteFile(dir_ / "TELVDLG.DAT", testing::SampleOrderBytes(40000));
  SzSender sz(dir_ / "TELVDLG.DAT");
  ASSERT_TRUE(sz.started());
  const std::string to_sender = Pump(sz, 3000);
  EXPECT_NE(to_sender.find("NO CARRIER"), std::string::npos);
  EXPECT_FALSE(modem_->Online());
  EXPECT_FALSE(modem_->GetLines().dcd);
  EXPECT_EQ(host_->stage(), OrderHost::Stage::kIdle);
  EXPECT_NE(host_->upload_exit_code(), 0);
  EXPECT_FALSE(host_->sender_finished());
  const std::string log = ReadFile(inbox_.LogPath());
  EXPECT_NE(log.find("upload interrupted"), std::string::npos) << log;
  const std::string got = ReadFile(dir_ / "inbox/call-001/TELVDLG.DAT");
  // Either outcome is accepted, no file or a part of one; the text ReadFile gives for a missing
  // file counts as length 0.
  EXPECT_LT(got == "<missing>" ? 0 : got.size(), 40000u);
}

}  // namespace
}  // namespace orderkit::modemsim
