#include "tools/modemsim/order_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "modemsim/sim_fixture.h"
#include "platform/clock.h"

namespace orderkit::modemsim {
namespace {

using testing::ReadFile;
using testing::TempDir;

const char kDial[] = "ATDT,8005551234";

// The record the program would send now on `clock`.
std::string RecordAt(const platform::Clock& clock, const std::string& user = "abc") {
  const platform::DateTime t = clock.Now();
  char when[32];
  std::snprintf(when, sizeof when, "%02d/%02d/%02d|%02d:%02d:%02d", t.month, t.day, t.year % 100,
                t.hour, t.minute, t.second);
  return user + "|ordfast|1.00|DOS|" + when + "|" + kDial + "||\n";
}

class OrderHostTest : public ::testing::Test {
 protected:
  OrderHostTest() : inbox_(dir_ / "inbox", clock_) {}

  void Make(const std::string& text) {
    std::string error;
    ASSERT_TRUE(ParseScenario(text, scenario_, error)) << error;
    host_ = std::make_unique<OrderHost>(scenario_, clock_, inbox_, "COM2");
  }
  // Pumps the host in real time until its output holds `needle`.
  std::string TransmitUntil(const std::string& needle, int ms = 5000) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end) {
      out += host_->Transmit();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return out;
  }
  std::string Log() const { return ReadFile(inbox_.LogPath()); }

  TempDir dir_;
  platform::ManualClock clock_;
  Inbox inbox_;
  Scenario scenario_;
  std::unique_ptr<OrderHost> host_;
};

TEST_F(OrderHostTest, PromptsThenAcceptsTheGoodRecordAndStartsTheUpload) {
  Make("user=abc,prompt-delay=500");
  host_->Connect(CallInfo{kDial, 28800});
  clock_.Advance(499);
  EXPECT_EQ(host_->Transmit(), "");
  clock_.Advance(1);
  EXPECT_NE(host_->Transmit().find("login:"), std::string::npos);
  const std::string record = RecordAt(clock_);
  host_->Receive(record.substr(0, 10));  // records may come in pieces
  EXPECT_EQ(host_->Transmit(), "");
  host_->Receive(record.substr(10));
  const std::string out = TransmitUntil("B0100");
  EXPECT_NE(out.find("edure."), std::string::npos) << out;
  EXPECT_NE(out.find("B0100"), std::string::npos) << "rz's start header: " << out;
  EXPECT_EQ(host_->stage(), OrderHost::Stage::kUpload);
  EXPECT_EQ(host_->call_name(), "call-001");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "inbox/call-001"));
  host_->Hangup();
  EXPECT_EQ(host_->stage(), OrderHost::Stage::kIdle);
  const std::string log = Log();
  EXPECT_NE(log.find("accepted"), std::string::npos) << log;
  EXPECT_NE(log.find("upload interrupted"), std::string::npos) << log;
}

TEST_F(OrderHostTest, BadRecordsAreRefusedAndTheNextGoodOneAccepted) {
  Make("user=abc,prompt-delay=0");
  host_->Connect(CallInfo{kDial, 28800});
  host_->Transmit();
  // The dial string must be the one the modem was dialed with.
  std::string wrong = RecordAt(clock_);
  wrong.replace(wrong.find(kDial), sizeof kDial - 1, "ATDT,8005550000");
  host_->Receive(wrong);
  std::string out = host_->Transmit();
  EXPECT_NE(out.find("Login incorrect"), std::string::npos) << out;
  EXPECT_EQ(out.find("edure."), std::string::npos) << out;
  EXPECT_EQ(host_->last_verdict().field, 7);
  // A carriage return before the line feed is wrong too.
  std::string crlf = RecordAt(clock_);
  crlf.insert(crlf.size() - 1, "\r");
  host_->Receive(crlf);
  EXPECT_NE(host_->Transmit().find("Login incorrect"), std::string::npos);
  EXPECT_EQ(host_->stage(), OrderHost::Stage::kRecord);
  host_->Receive(RecordAt(clock_));
  EXPECT_NE(host_->Transmit().find("edure."), std::string::npos);
  EXPECT_EQ(host_->records_seen(), 3);
  EXPECT_NE(Log().find("rejected: field 7"), std::string::npos) << Log();
}

TEST_F(OrderHostTest, B0100HostAnswersOnlyWithTheReceiversHeader) {
  Make("host=b0100,prompt-delay=0");
  host_->Connect(CallInfo{kDial, 28800});
  host_->Transmit();
  host_->Receive(RecordAt(clock_));
  const std::string out = TransmitUntil("B0100");
  EXPECT_NE(out.find("B0100"), std::string::npos) << out;
  EXPECT_EQ(out.find("edure."), std::string::npos) << out;
}

TEST_F(OrderHostTest, SilentHostNeverPromptsNorAnswers) {
  Make("host=silent");
  host_->Connect(CallInfo{kDial, 28800});
  clock_.Advance(10 * 60 * 1000);
  EXPECT_EQ(host_->Transmit(), "");
  host_->Receive(RecordAt(clock_));
  EXPECT_EQ(host_->Transmit(), "");
  EXPECT_EQ(host_->NextDueMs(), -1);
}

TEST_F(OrderHostTest, RejectingHostRefusesEvenAGoodRecord) {
  Make("host=reject,prompt-delay=0");
  host_->Connect(CallInfo{kDial, 28800});
  EXPECT_NE(host_->Transmit().find("login:"), std::string::npos);
  for (int i = 0; i < 6; ++i) {
    host_->Receive(RecordAt(clock_));
    const std::string out = host_->Transmit();
    EXPECT_NE(out.find("Login incorrect"), std::string::npos) << "record " << i << ": " << out;
    EXPECT_EQ(out.find("edure."), std::string::npos);
  }
  EXPECT_TRUE(host_->last_verdict().ok) << "the record itself was fine";
}

TEST_F(OrderHostTest, EveryCallGetsAFolderNeverUsedBefore) {
  Make("prompt-delay=0");
  std::filesystem::create_directories(dir_ / "inbox/call-002");
  host_->Connect(CallInfo{kDial, 28800});
  EXPECT_EQ(host_->call_name(), "call-001");
  host_->Hangup();
  host_->Connect(CallInfo{kDial, 28800});
  EXPECT_EQ(host_->call_name(), "call-003");
}

TEST_F(OrderHostTest, EndlessLineWithoutLineFeedIsDropped) {
  Make("prompt-delay=0");
  host_->Connect(CallInfo{kDial, 28800});
  host_->Transmit();
  host_->Receive(std::string(5000, 'x'));
  host_->Receive(RecordAt(clock_));
  EXPECT_NE(host_->Transmit().find("edure."), std::string::npos);
}

}  // namespace
}  // namespace orderkit::modemsim
