#include "tools/modemsim/scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "tools/modemsim/modem.h"

namespace orderkit::modemsim {
namespace {

TEST(Scenario, ReadsEveryWord) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(ParseScenario(
      "busy=2,speed=14400,maxspeed=19200,dial-delay=10,comma-pause=5,dialtone-delay=7,"
      "drop-after=99,host=reject,user=abc,drop-upload=500,prompt-delay=3,clock-skew=-1,reject=2,"
      "nodtr",
      s, error))
      << error;
  EXPECT_TRUE(s.modem_present);
  EXPECT_EQ(s.dial, DialOutcome::kConnect);
  EXPECT_EQ(s.busy_first, 2);
  EXPECT_EQ(s.connect_speed, 14400);
  EXPECT_EQ(s.max_speed, 19200);
  EXPECT_EQ(s.dial_delay_ms, 10);
  EXPECT_EQ(s.comma_pause_ms, 5);
  EXPECT_EQ(s.dialtone_delay_ms, 7);
  EXPECT_EQ(s.drop_after_bytes, 99);
  EXPECT_EQ(s.host, HostBehaviour::kReject);
  EXPECT_EQ(s.user, "abc");
  EXPECT_EQ(s.drop_upload_bytes, 500);
  EXPECT_EQ(s.prompt_delay_ms, 3);
  EXPECT_EQ(s.clock_skew_s, -1);
  EXPECT_EQ(s.reject_calls, 2);
  EXPECT_TRUE(s.dtr_ignored);
}

TEST(Scenario, DialOutcomes) {
  const std::vector<std::pair<std::string, DialOutcome>> cases = {
      {"ok", DialOutcome::kConnect},
      {"connect=9600", DialOutcome::kConnect},
      {"busy", DialOutcome::kBusy},
      {"nocarrier", DialOutcome::kNoCarrier},
      {"nodialtone", DialOutcome::kNoDialtone},
      {"voice", DialOutcome::kVoice},
      {"error", DialOutcome::kError},
      {"dial-silent", DialOutcome::kSilent},
  };
  for (const auto& [text, outcome] : cases) {
    Scenario s;
    std::string error;
    ASSERT_TRUE(ParseScenario(text, s, error)) << text << ": " << error;
    EXPECT_EQ(s.dial, outcome) << text;
  }
  Scenario s;
  std::string error;
  ASSERT_TRUE(ParseScenario("silent", s, error));
  EXPECT_FALSE(s.modem_present);
}

TEST(Scenario, RefusesBadWords) {
  for (const std::string text :
       {"bogus", "busy=x", "busy=-1", "maxspeed", "dial-delay=1s", "host=maybe", "user", "silent=1",
        "nocarrier=2", "connect=0", "clock-skew=-2", "reject", "reject=-1", "nodtr=1",
        "personality=none", "s25=256", "result=", "pty=1"}) {
    Scenario s;
    std::string error;
    EXPECT_FALSE(ParseScenario(text, s, error)) << text;
    EXPECT_NE(error.find(text.substr(0, text.find('='))), std::string::npos)
        << text << ": " << error;
  }
}

TEST(Scenario, FormatReadsBack) {
  for (const std::string text :
       {"ok", "busy=3,host=b0100,user=abc", "silent", "nodialtone,maxspeed=19200", "busy",
        "dial-silent,drop-after=5,comma-pause=0", "reject=1,nodtr", "pty,keep-call,host=hangup",
        "personality=rockwell-reports", "personality=no-answer,ringing=2", "host=ok,s25=150"}) {
    Scenario a, b;
    std::string error;
    ASSERT_TRUE(ParseScenario(text, a, error)) << text;
    const std::string formatted = FormatScenario(a);
    ASSERT_TRUE(ParseScenario(formatted, b, error)) << formatted << ": " << error;
    EXPECT_EQ(FormatScenario(b), formatted) << text;
    EXPECT_EQ(b.dial, a.dial) << formatted;
    EXPECT_EQ(b.busy_first, a.busy_first) << formatted;
    EXPECT_EQ(b.modem_present, a.modem_present) << formatted;
    EXPECT_EQ(b.user, a.user) << formatted;
    EXPECT_EQ(b.host, a.host) << formatted;
    EXPECT_EQ(b.reject_calls, a.reject_calls) << formatted;
    EXPECT_EQ(b.dtr_ignored, a.dtr_ignored) << formatted;
    EXPECT_EQ(b.looped_lines, a.looped_lines) << formatted;
    EXPECT_EQ(b.keep_call, a.keep_call) << formatted;
    EXPECT_EQ(b.s25, a.s25) << formatted;
    EXPECT_EQ(b.connect_text, a.connect_text) << formatted;
    EXPECT_EQ(b.pre_connect, a.pre_connect) << formatted;
    EXPECT_EQ(b.dial_text, a.dial_text) << formatted;
    EXPECT_EQ(b.ringing, a.ringing) << formatted;
  }
}

// Each personality answers a dial with its family's words.
TEST(Scenario, PersonalitiesAnswerInTheirFamilysWords) {
  struct Case {
    const char* name;
    const char* heard;
  } cases[] = {{"usr-arq-v34", "\r\nCONNECT 33600/ARQ/V34/LAPM/V42BIS\r\n"},
               {"zoom-v32bis", "\r\nCONNECT 38400/V.32bis 14400/V.42bis\r\n"},
               {"rockwell-reports",
                "\r\nCARRIER 28800\r\n\r\nPROTOCOL: LAPM\r\n\r\nCOMPRESSION: V.42BIS\r\n"
                "\r\nCONNECT 57600\r\n"},
               {"hayes-57600", "\r\nCONNECT 57600\r\n"},
               {"blacklisted", "\r\nBLACKLISTED\r\n"},
               {"ringing", "\r\nRINGING\r\n\r\nRINGING\r\n\r\nRINGING\r\n\r\nCONNECT 28800\r\n"}};
  for (const Case& c : cases) {
    Scenario s;
    std::string error;
    ASSERT_TRUE(ParseScenario(std::string("personality=") + c.name, s, error)) << error;
    platform::ManualClock clock;
    Modem modem(s, clock, nullptr);
    modem.Write("ATE0\r");
    modem.Read();
    modem.Write("ATDT5551234\r");
    modem.Read();
    clock.Advance(60000);
    EXPECT_EQ(modem.Read(), c.heard) << c.name;
  }
}

}  // namespace
}  // namespace orderkit::modemsim
