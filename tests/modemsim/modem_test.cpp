#include "tools/modemsim/modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"

namespace orderkit::modemsim {
namespace {

// Records what reaches the far side of a call.
class FakeHost final : public Host {
 public:
  void Connect(const CallInfo& call) override {
    calls.push_back(call);
    to_send = "hello";
  }
  void Receive(std::string_view bytes) override { received.append(bytes); }
  std::string Transmit() override { return std::exchange(to_send, std::string()); }
  void Hangup() override { ++hangups; }
  bool WantsHangup() const override { return wants_hangup; }
  int64_t NextDueMs() const override { return -1; }
  int WaitFd() const override { return -1; }

  std::vector<CallInfo> calls;
  std::string received;
  std::string to_send;
  int hangups = 0;
  bool wants_hangup = false;
};

struct Step {
  std::string in;      // bytes the program writes
  int64_t advance_ms;  // then the clock moves this far
  std::string out;     // and this is exactly what the modem has answered
  int32_t speed = 0;   // when set, the port runs at this speed first
};

struct Case {
  std::string name;
  std::string scenario;
  std::vector<Step> steps;
};

std::string Show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c < 32)
      out += "\\x" + std::to_string(c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

const char kOk[] = "\r\nOK\r\n";
const char kError[] = "\r\nERROR\r\n";
const char kConnect[] = "\r\nCONNECT 28800\r\n";

const std::vector<Case> kCases = {
    {"plain AT", "ok", {{"AT\r", 0, std::string("AT\r") + kOk}}},
    {"probe and dial commands",
     "ok",
     {{"AT&F\r", 0, std::string("AT&F\r") + kOk},
      {"ATX4\r", 0, std::string("ATX4\r") + kOk},
      {"ATZ\r", 0, std::string("ATZ\r") + kOk},
      {"AT&FX4L3\r", 0, std::string("AT&FX4L3\r") + kOk},
      {"ATS7=60&C1&D2\\N3%C0+IPR=38400\r", 0,
       std::string("ATS7=60&C1&D2\\N3%C0+IPR=38400\r") + kOk},
      {"at&f\r", 0, std::string("at&f\r") + kOk}}},
    {"ATI3 names the modem",
     "ok",
     {{"ATI3\r", 0,
       "ATI3\r\r\nORDERKIT Simulated Modem 28800 V.34 Rev 1.0\r\n" + std::string(kOk)}}},
    {"S register query", "ok", {{"ATS7=45S7?\r", 0, "ATS7=45S7?\r\r\n045\r\n" + std::string(kOk)}}},
    {"unknown command and bad values",
     "ok",
     {{"ATJ\r", 0, "ATJ\r\r\nERROR\r\n"},
      {"ATE5\r", 0, "ATE5\r\r\nERROR\r\n"},
      {"ATX9\r", 0, "ATX9\r\r\nERROR\r\n"},
      {"ATDTabc!x\r", 0, "ATDTabc!x\r\r\nERROR\r\n"}}},
    {"noise before AT and line feeds are ignored",
     "ok",
     {{"xyz\r\nAT\r", 0, std::string("xyz\r\nAT\r") + kOk}}},
    {"backspace edits the line", "ok", {{"ATJ\b\r", 0, std::string("ATJ\b\r") + kOk}}},
    {"A/ repeats the last line",
     "ok",
     {{"ATI3\r", 0, "ATI3\r\r\nORDERKIT Simulated Modem 28800 V.34 Rev 1.0\r\n" + std::string(kOk)},
      {"A/", 0, "A/\r\nORDERKIT Simulated Modem 28800 V.34 Rev 1.0\r\n" + std::string(kOk)}}},
    {"an empty line gets no answer", "ok", {{"\r", 0, "\r"}}},
    {"E0 stops the echo, ATZ brings it back",
     "ok",
     {{"ATE0\r", 0, std::string("ATE0\r") + kOk},
      {"AT\r", 0, kOk},
      {"ATZ\r", 0, kOk},
      {"AT\r", 0, std::string("AT\r") + kOk}}},
    {"V0 answers in numbers", "ok", {{"ATV0\r", 0, "ATV0\r0\r"}, {"ATJ\r", 0, "ATJ\r4\r"}}},
    {"Q1 answers nothing", "ok", {{"ATQ1\r", 0, "ATQ1\r"}, {"AT\r", 0, "AT\r"}}},
    {"ATDT without a number: NO CARRIER after the dial-tone delay",
     "ok",
     {{"ATDT\r", 1999, "ATDT\r"},
      {"", 1, "\r\nNO CARRIER\r\n"},
      {"AT\r", 0, std::string("AT\r") + kOk}}},
    {"dial connects after the dial delay",
     "dial-delay=1000",
     {{"ATDT5551234\r", 999, "ATDT5551234\r"},
      {"", 1,
       "\r\nCONNECT 28800\r\n"
       "hello"}}},
    {"commas add their pause",
     "dial-delay=1000,speed=14400",
     {{"ATDT9,,1800\r", 4999, "ATDT9,,1800\r"},
      {"", 1,
       "\r\nCONNECT 14400\r\n"
       "hello"}}},
    {"S8 sets the comma pause",
     "dial-delay=0",
     {{"ATS8=1\r", 0, std::string("ATS8=1\r") + kOk},
      {"ATDT,,,5\r", 2999, "ATDT,,,5\r"},
      {"", 1,
       "\r\nCONNECT 28800\r\n"
       "hello"}}},
    {"BUSY twice, then CONNECT",
     "busy=2,dial-delay=100",
     {{"ATDT123\r", 100, "ATDT123\r\r\nBUSY\r\n"},
      {"ATDT123\r", 100, "ATDT123\r\r\nBUSY\r\n"},
      {"ATDT123\r", 100,
       "ATDT123\r\r\nCONNECT 28800\r\n"
       "hello"}}},
    {"NO DIALTONE with and without a number",
     "nodialtone",
     {{"ATDT\r", 2000, "ATDT\r\r\nNO DIALTONE\r\n"},
      {"ATDT,18005551234\r", 2000, "ATDT,18005551234\r\r\nNO DIALTONE\r\n"}}},
    {"NO CARRIER", "nocarrier,dial-delay=100", {{"ATDT123\r", 100, "ATDT123\r\r\nNO CARRIER\r\n"}}},
    {"VOICE", "voice,dial-delay=100", {{"ATDT123\r", 100, "ATDT123\r\r\nVOICE\r\n"}}},
    {"ERROR at once", "error", {{"ATDT123\r", 0, "ATDT123\r\r\nERROR\r\n"}}},
    {"always BUSY",
     "busy,dial-delay=10",
     {{"ATDT1\r", 10, "ATDT1\r\r\nBUSY\r\n"}, {"ATDT1\r", 10, "ATDT1\r\r\nBUSY\r\n"}}},
    {"dial-silent never answers a dial but still answers AT",
     "dial-silent",
     {{"ATDT\r", 60000, "ATDT\r"},
      {"ATDT123\r", 60000, "ATDT123\r"},
      {"AT\r", 0, std::string("AT\r") + kOk}}},
    {"no modem: silence", "silent", {{"AT\r", 10000, ""}, {"ATDT123\r", 60000, ""}}},
    {"X0 hides BUSY and the speed",
     "busy=1,dial-delay=10",
     {{"ATX0\r", 0, std::string("ATX0\r") + kOk},
      {"ATDT1\r", 10, "ATDT1\r\r\nNO CARRIER\r\n"},
      {"ATDT1\r", 10,
       "ATDT1\r\r\nCONNECT\r\n"
       "hello"}}},
    {"X1 hides NO DIALTONE",
     "nodialtone",
     {{"ATX1\r", 0, std::string("ATX1\r") + kOk}, {"ATDT1\r", 2000, "ATDT1\r\r\nNO CARRIER\r\n"}}},
    {"a key aborts the dial",
     "dial-delay=5000",
     {{"ATDT123\r", 100, "ATDT123\r"},
      {"x", 10000, "\r\nNO CARRIER\r\n"},
      {"AT\r", 0, std::string("AT\r") + kOk}}},
    {"stops answering above its maximum speed",
     "maxspeed=19200",
     {{"AT\r", 0, std::string("AT\r") + kOk, 9600},
      {"AT\r", 0, std::string("AT\r") + kOk, 19200},
      {"AT\r", 3000, "", 38400},
      {"AT\r", 3000, "", 57600},
      {"AT\r", 0, std::string("AT\r") + kOk, 2400}}},
    {"a speed change drops a half-typed line",
     "ok",
     {{"AT", 0, "AT", 2400}, {"\r", 0, "\r", 9600}, {"AT\r", 0, std::string("AT\r") + kOk}}},
    {"a dial ending in ; stays in command mode",
     "dial-delay=100",
     {{"ATDT123;\r", 100, std::string("ATDT123;\r") + kOk},
      {"AT\r", 0, std::string("AT\r") + kOk}}},
    // The escape: S12 (1 s) of silence, "+++", S12 again, then OK with the
    // call held; ATH0 hangs up and the next dial is a new call.
    {"+++ between two guard times is the escape and ATH0 hangs up",
     "dial-delay=100",
     {{"ATDT123\r", 100, "ATDT123\r" + std::string(kConnect) + "hello"},
      {"", 1000, ""},
      {"+++", 999, ""},
      {"", 1, kOk},
      {"ATH0\r", 0, std::string("ATH0\r") + kOk},
      {"ATDT123\r", 100, "ATDT123\r" + std::string(kConnect) + "hello"}}},
    {"on line AT is data, and +++ too soon after data is data as well",
     "dial-delay=100",
     {{"ATDT123\r", 100, "ATDT123\r" + std::string(kConnect) + "hello"},
      {"AT\r", 999, ""},
      {"+++", 5000, ""},
      {"ATH0\r", 0, ""}}},
    {"a byte within the guard time after +++ is no escape",
     "dial-delay=100",
     {{"ATDT123\r", 100, "ATDT123\r" + std::string(kConnect) + "hello"},
      {"", 1000, ""},
      {"+++", 500, ""},
      {"x", 5000, ""},
      {"AT\r", 0, ""}}},
    {"in command mode with the call held a dial is ERROR and ATO goes back on line",
     "dial-delay=100",
     {{"ATDT123\r", 100, "ATDT123\r" + std::string(kConnect) + "hello"},
      {"", 1000, ""},
      {"+++", 1000, kOk},
      {"ATDT5\r", 0, "ATDT5\r" + std::string(kError)},
      {"ATO\r", 0, "ATO\r" + std::string(kConnect)},
      {"AT\r", 0, ""}}},
    {"the guard time follows S12",
     "dial-delay=100",
     {{"ATS12=10DT123\r", 100, "ATS12=10DT123\r" + std::string(kConnect) + "hello"},
      {"", 200, ""},
      {"+++", 200, kOk}}},
};

class ModemTable : public ::testing::TestWithParam<Case> {};

TEST_P(ModemTable, AnswersAsAHayesModem) {
  const Case& c = GetParam();
  Scenario s;
  std::string error;
  ASSERT_TRUE(ParseScenario(c.scenario, s, error)) << error;
  platform::ManualClock clock;
  FakeHost host;
  Modem modem(s, clock, &host);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    if (step.speed != 0) modem.SetLineSpeed(step.speed);
    modem.Write(step.in);
    std::string out = modem.Read();
    clock.Advance(step.advance_ms);
    out += modem.Read();
    EXPECT_EQ(Show(out), Show(step.out))
        << c.name << " [" << c.scenario << "], step " << i << ": wrote \"" << Show(step.in)
        << "\" and waited " << step.advance_ms << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModemTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n;
                           for (char ch : info.param.name)
                             n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return n;
                         });

// Dials and connects; returns after CONNECT with the host's greeting taken.
void Connect(Modem& modem, platform::ManualClock& clock, const std::string& dial = "ATDT123\r") {
  modem.Write(dial);
  clock.Advance(100000);
  const std::string out = modem.Read();
  ASSERT_NE(out.find("CONNECT"), std::string::npos) << Show(out);
}

TEST(Modem, OnLineBytesReachTheHostAndTheCallCarriesTheDialCommand) {
  platform::ManualClock clock;
  FakeHost host;
  Modem modem(Scenario{}, clock, &host);
  EXPECT_FALSE(modem.GetLines().dcd);
  Connect(modem, clock, "ATX4DT,18005551234\r");
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].dial_command, "ATX4DT,18005551234");
  EXPECT_EQ(host.calls[0].speed, 28800);
  EXPECT_TRUE(modem.GetLines().dcd);
  modem.Write("AT\r+++ATH\r");  // data now, not commands
  EXPECT_EQ(host.received, "AT\r+++ATH\r");
  EXPECT_EQ(modem.Read(), "");
  EXPECT_TRUE(modem.Online());
}

TEST(Modem, CarrierLostAfterNBytes) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(ParseScenario("drop-after=10", s, error));
  platform::ManualClock clock;
  FakeHost host;
  Modem modem(s, clock, &host);
  Connect(modem, clock);
  modem.Write("0123456");
  EXPECT_TRUE(modem.GetLines().dcd);
  modem.Write("789abcdef");
  EXPECT_EQ(host.received, "0123456789");
  EXPECT_EQ(host.hangups, 1);
  EXPECT_FALSE(modem.GetLines().dcd);
  EXPECT_EQ(Show(modem.Read()), Show("\r\nNO CARRIER\r\n"));
  modem.Write("AT\r");
  EXPECT_EQ(Show(modem.Read()), Show(std::string("AT\r") + kOk));
}

TEST(Modem, DtrOffForS25HangsUpSilentlyAndTheNextCallWorks) {
  platform::ManualClock clock;
  FakeHost host;
  Modem modem(Scenario{}, clock, &host);
  Connect(modem, clock);
  modem.SetDtr(false);
  EXPECT_EQ(modem.NextDueMs(), clock.MonotonicMs() + 50);  // S25 = 5 hundredths
  clock.Advance(49);
  EXPECT_EQ(modem.Read(), "");
  EXPECT_EQ(host.hangups, 0);
  clock.Advance(1);
  EXPECT_EQ(modem.Read(), "");
  EXPECT_EQ(host.hangups, 1);
  EXPECT_FALSE(modem.GetLines().dcd);
  EXPECT_EQ(modem.Read(), "");
  modem.SetDtr(true);
  modem.Write("AT\r");
  EXPECT_EQ(Show(modem.Read()), Show(std::string("AT\r") + kOk));
  Connect(modem, clock);
  EXPECT_EQ(host.calls.size(), 2u);
  const auto& trace = modem.Trace();
  auto at = [&](const std::string& line) {
    for (size_t i = 0; i < trace.size(); ++i) {
      if (trace[i] == line) return static_cast<int>(i);
    }
    return -1;
  };
  EXPECT_GE(at("DTR off"), 0);
  EXPECT_LT(at("DTR off"), at("hang-up: DTR off"));
}

// A drop shorter than S25 is a glitch; a modem that never sees DTR (a
// pseudo-terminal, a raw TCP port) stays on line however long it is off;
// closing the port hangs up either one at once.
TEST(Modem, ShortOrUnseenDtrDropsKeepTheCall) {
  struct Case {
    std::string scenario;
    int64_t low_ms;
  } cases[] = {{"ok", 40}, {"nodtr", 60000}};
  for (const auto& c : cases) {
    Scenario s;
    std::string error;
    ASSERT_TRUE(ParseScenario(c.scenario, s, error)) << error;
    platform::ManualClock clock;
    FakeHost host;
    Modem modem(s, clock, &host);
    Connect(modem, clock);
    modem.SetDtr(false);
    clock.Advance(c.low_ms);
    modem.Read();
    modem.SetDtr(true);
    clock.Advance(1000);
    modem.Read();
    EXPECT_TRUE(modem.Online()) << c.scenario;
    EXPECT_EQ(host.hangups, 0) << c.scenario;
    modem.Write("AT\r");
    EXPECT_EQ(host.received, "AT\r") << c.scenario;
    modem.PortClosed();
    EXPECT_FALSE(modem.Online()) << c.scenario;
    EXPECT_EQ(host.hangups, 1) << c.scenario;
  }
}

TEST(Modem, HostHangupDropsTheCarrier) {
  platform::ManualClock clock;
  FakeHost host;
  Modem modem(Scenario{}, clock, &host);
  Connect(modem, clock);
  host.wants_hangup = true;
  EXPECT_EQ(Show(modem.Read()), Show("\r\nNO CARRIER\r\n"));
  EXPECT_FALSE(modem.Online());
  EXPECT_EQ(host.hangups, 1);
}

TEST(Modem, DsrAndCtsTellWhetherAModemIsThere) {
  platform::ManualClock clock;
  Scenario none;
  none.modem_present = false;
  Modem absent(none, clock, nullptr);
  Modem present(Scenario{}, clock, nullptr);
  EXPECT_EQ(absent.GetLines(), (Lines{false, false, false, false}));
  EXPECT_EQ(present.GetLines(), (Lines{false, true, true, false}));
}

TEST(Modem, NextDueIsTheDialResult) {
  platform::ManualClock clock;
  Modem modem(Scenario{}, clock, nullptr);
  EXPECT_EQ(modem.NextDueMs(), -1);
  modem.Write("ATDT12\r");
  EXPECT_EQ(modem.NextDueMs(), clock.MonotonicMs() + 3000);
}

}  // namespace
}  // namespace orderkit::modemsim
