#include "modem/lights.h"

#include <gtest/gtest.h>

#include <string>

#include "modem/line_io_fixture.h"
#include "support/wait_until.h"

namespace orderkit::modem {
namespace {

using orderkit::testing::WaitUntil;
using testing::kLightOff;
using testing::kLightOn;
using testing::LineRig;
using testing::RecordingDisplay;

// The six boxes as a string: '#' lit (colour 12), '.' dark (0), '?' other.
std::string Boxes(const RecordingDisplay& wait) {
  std::string s;
  for (int i = 0; i < kLightCount; ++i) {
    const int c = wait.lights[i];
    s += c == kLightOn ? '#' : c == kLightOff ? '.' : '?';
  }
  return s;
}

std::string States(const StatusLights& lights) {
  std::string s;
  for (bool on : lights.States()) s += on ? '#' : '.';
  return s;
}

TEST(LightsTest, EachLightFollowsItsSignal) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* want;  // CD OH RD SD TR MR
  };
  const Step steps[] = {
      {"nothing on", [] {}, "......"},
      {"DSR", [&] { rig.port1->SetDsr(true); }, "....#."},
      {"CTS", [&] { rig.port1->SetCts(true); }, "....##"},
      {"off hook", [&] { rig.state.OffHook = kTrue; }, ".#..##"},
      {"carrier", [&] { rig.port1->SetDcd(true); }, "##..##"},
      {"bytes waiting", [&] { ASSERT_TRUE(rig.Deliver("CONNECT")); }, "###.##"},
      {"bytes read", [&] { rig.line->PollReceive(); }, "##..##"},
      {"carrier lost", [&] { rig.port1->SetDcd(false); }, ".#..##"},
      {"on hook", [&] { rig.state.OffHook = kFalse; }, "....##"},
  };
  for (const Step& s : steps) {
    s.change();
    rig.line->UpdateLights();
    EXPECT_EQ(Boxes(rig.wait), s.want) << s.what;
    EXPECT_EQ(States(rig.line->Lights()), s.want) << s.what;
    EXPECT_EQ(rig.state.CarrierDetect, s.want[0] == '#' ? 1 : 0) << s.what;
  }
}

TEST(LightsTest, SendDataLightWhileBytesWaitToGoOut) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  int16_t st = 0;
  rig.com->ComSetPacing(1, 5, st);  // on the manual clock the second byte waits
  rig.line->SendText("ATZ", kTrue);
  rig.line->UpdateLights();
  EXPECT_EQ(Boxes(rig.wait), "...#..");
}

TEST(LightsTest, NoPortOrClosedPortTurnsEverythingDarkAndReopeningLightsAgain) {
  LineRig rig;
  rig.port1->SetDsr(true);
  rig.port1->SetCts(true);
  rig.line->UpdateLights();
  EXPECT_EQ(Boxes(rig.wait), "......");  // CommPort 0
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  rig.state.OffHook = kTrue;
  rig.line->UpdateLights();
  EXPECT_EQ(Boxes(rig.wait), ".#..##");
  rig.line->CloseModemPort();
  rig.line->UpdateLights();
  EXPECT_EQ(Boxes(rig.wait), "......");  // the OH flag is not even looked at
  EXPECT_EQ(States(rig.line->Lights()), "......");
  rig.state.OffHook = kFalse;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  rig.line->UpdateLights();
  EXPECT_EQ(Boxes(rig.wait), "....##");
}

TEST(LightsTest, UnchangedLightsAreNotTouched) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  rig.port1->SetDsr(true);
  rig.line->UpdateLights();
  ASSERT_EQ(Boxes(rig.wait), "....#.");
  // Paint two boxes behind the lights' back: an update that repainted
  // every box would undo it.
  rig.wait.lights[4] = 3;
  rig.wait.lights[0] = 5;
  rig.port1->SetCts(true);
  rig.line->UpdateLights();
  EXPECT_EQ(Boxes(rig.wait), "?...?#");
  EXPECT_EQ(rig.wait.lights[4], 3);
}

TEST(LightsTest, TimerTicksKeepTheLightsMovingDuringAWait) {
  LineRig rig;
  ASSERT_EQ(rig.line->OpenModemPort(1), kTrue);
  const int64_t start = rig.clock.MonotonicMs();
  rig.pump.At(start + 500, [&] { rig.port1->SetDcd(true); });
  rig.line->FlushInput(1);
  EXPECT_EQ(Boxes(rig.wait)[0], '#');
  EXPECT_EQ(rig.state.CarrierDetect, 1);
}

}  // namespace
}  // namespace orderkit::modem
