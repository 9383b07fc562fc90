// The modem device failing in the middle of a call: unplugged while
// dialing, during the log-in and during the upload, and a peer that stops
// reading. The call must end in the Retry/Print/Quit box within a bounded
// (virtual) time, and a Retry once the device is back must send the order.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "serial/device_fault_rig.h"
#include "serial/virtual_device.h"
#include "session/call_fixture.h"

namespace orderkit::session {
namespace {

using orderkit::testing::Plug;
using orderkit::testing::UnpluggableFactory;
using testing::CallRig;

constexpr char kSettings[] =
    "[ORDERKIT]\r\nPhone_number=8005551234\r\nLogin1=abc\r\n[Modem]\r\nDial Type=1\r\n";

// An order big enough that the upload takes many sender steps.
std::string BigOrder() {
  std::string s = "[ORDER]\r\nName=Ann Example\r\n";
  for (int i = 0; i < 2000; ++i)
    s += "Note" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
  return s;
}

// The order as the host filed it in its last call, or "<missing>". The
// receiver is a real process: it gets real time to finish.
std::string Received(modemsim::SimulatedPort& port) {
  auto status = port.Status();
  for (int i = 0; i < 500 && status.upload_exit_code < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    status = port.Status();
  }
  if (status.upload_exit_code != 0 || status.call_dir.empty()) return "<missing>";
  for (const auto& e : std::filesystem::directory_iterator(status.call_dir)) {
    if (platform::WildcardMatch("TELVDLG.DAT", e.path().filename().string())) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      return ss.str();
    }
  }
  return "<missing>";
}

struct UnplugRig : CallRig {
  std::shared_ptr<Plug> plug = std::make_shared<Plug>();

  Session& OpenUnpluggable(int16_t port) {
    com = std::make_unique<serial::ComService>(
        std::make_unique<UnpluggableFactory>(sim.MakeFactory(), port, plug), clock);
    line = std::make_unique<modem::LineIo>(*com, pump, clock, state);
    pump.Watch(&sim, com.get(), line.get());
    line->SetWaitDisplay(&screen);
    line->OpenModemPort(port);
    session = std::make_unique<Session>(*line, clock, pump, screen, setup, LoadSettings());
    return *session;
  }
  // While the device is dead its transmit queue never drains: the pump
  // must not wait (in real time) for those bytes to leave.
  void Unplug(int port) {
    orderkit::testing::Unplug(*plug, *sim.Port(port)->line());
    pump.Watch(&sim, nullptr, line.get());
  }
  void PlugIn() {
    orderkit::testing::PlugIn(*plug);
    pump.Watch(&sim, com.get(), line.get());
  }
};

enum class Phase { kDialing, kLogin, kUpload };

struct UnplugCase {
  const char* name;
  const char* scenario;
  Phase phase;
  std::vector<std::string> messages;  // told before the box
};

class UnplugMidCall : public ::testing::TestWithParam<UnplugCase> {};

TEST_P(UnplugMidCall, EndsInTheBoxAndARetryAfterReplugSends) {
  const UnplugCase& c = GetParam();
  SCOPED_TRACE(c.name);
  UnplugRig rig;
  rig.dir.Write("TELVANE.INI", kSettings);
  const std::string order = BigOrder();
  rig.dir.Write("TELVDLG.DAT", order);
  rig.Add(1, c.scenario);
  modemsim::SimulatedPort& port = *rig.sim.Port(1);

  int64_t unplugged_ms = -1, box_ms = -1;
  std::chrono::steady_clock::time_point unplugged_real, box_real;
  bool saw_dead = false, saw_carrier_on = false, saw_carrier_off_after = false;
  auto due = [&] {
    switch (c.phase) {
      case Phase::kDialing:
        for (const std::string& t : port.Trace())
          if (t.rfind("< ATDT,1", 0) == 0) return true;
        return false;
      case Phase::kLogin:
        return port.Status().online;
      case Phase::kUpload:
        return rig.state.TransferActive != 0 &&
               port.Status().stage == modemsim::OrderHost::Stage::kUpload;
    }
    return false;
  };
  auto watch = [&] {
    if (box_ms >= 0) return;
    if (unplugged_ms < 0) {
      if (rig.state.CarrierDetect) saw_carrier_on = true;
      if (due()) {
        unplugged_ms = rig.clock.MonotonicMs();
        unplugged_real = std::chrono::steady_clock::now();
        rig.Unplug(1);
      }
      return;
    }
    if (!rig.com->LineAlive()) saw_dead = true;
    if (!rig.state.CarrierDetect) saw_carrier_off_after = true;
  };
  rig.pump.OnTick(watch);
  rig.pump.OnDoEvents(watch);
  std::string upload_at_box;
  rig.screen.on_ask = [&](const std::string&) -> int16_t {
    // A second box means the retry failed too: Quit, so the test fails
    // instead of retrying for ever.
    if (box_ms >= 0) return 2;
    box_ms = rig.clock.MonotonicMs();
    box_real = std::chrono::steady_clock::now();
    rig.PlugIn();
    return 0;  // Retry
  };
  Session& s = rig.OpenUnpluggable(1);

  const auto real_start = std::chrono::steady_clock::now();
  EXPECT_TRUE(s.PlaceOrderCall());
  const double real_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();

  ASSERT_GE(unplugged_ms, 0) << "the phase was never reached";
  ASSERT_GE(box_ms, 0) << "no Retry/Print/Quit box";
  EXPECT_EQ(rig.screen.asked, std::vector<std::string>{OrderFailureText(false)});
  EXPECT_EQ(rig.screen.messages, c.messages);
  EXPECT_TRUE(saw_dead) << "the service never reported the line gone";
  if (c.phase != Phase::kDialing) {
    EXPECT_TRUE(saw_carrier_on);
    EXPECT_TRUE(saw_carrier_off_after) << "carrier still shown after the device went";
  }
  // Noticed at once, not after the dial or log-in time-outs (35 s, 60 s).
  EXPECT_LE(box_ms - unplugged_ms, 20000);
  // Nor after waits in real time for a queue that can never drain.
  EXPECT_LT(box_real - unplugged_real, std::chrono::seconds(5));
  EXPECT_LT(real_s, 60.0);
  // The retry went out on the device plugged back in.
  EXPECT_EQ(Received(port), order);
  EXPECT_EQ(rig.dir.Read("comm.inp"), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(
    Phases, UnplugMidCall,
    ::testing::Values(
        UnplugCase{"dialing", "user=abc,dial-delay=30000", Phase::kDialing, {"Call failed"}},
        UnplugCase{"log-in", "user=abc,prompt-delay=20000", Phase::kLogin, {"Call failed"}},
        UnplugCase{"upload",
                   "user=abc",
                   Phase::kUpload,
                   {"Error sending file.\r\rRetrying...", "Call failed"}}),
    [](const ::testing::TestParamInfo<UnplugCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

// A device that is still unplugged at the Retry: the next attempt fails
// at once and asks again; plugged in before the second Retry, it sends.
TEST(UnplugMidCall, RetryWhileStillUnpluggedAsksAgain) {
  UnplugRig rig;
  rig.dir.Write("TELVANE.INI", kSettings);
  rig.dir.Write("TELVDLG.DAT", "[ORDER]\r\nName=Ann Example\r\n");
  rig.Add(1, "user=abc,dial-delay=30000");
  modemsim::SimulatedPort& port = *rig.sim.Port(1);
  bool fired = false;
  rig.pump.OnTick([&] {
    if (fired) return;
    for (const std::string& t : port.Trace()) {
      if (t.rfind("< ATDT,1", 0) == 0) {
        fired = true;
        rig.Unplug(1);
        return;
      }
    }
  });
  std::vector<int64_t> box_ms;
  rig.screen.on_ask = [&](const std::string&) -> int16_t {
    box_ms.push_back(rig.clock.MonotonicMs());
    if (box_ms.size() == 2) rig.PlugIn();
    return box_ms.size() <= 2 ? 0 : 2;
  };
  Session& s = rig.OpenUnpluggable(1);
  EXPECT_TRUE(s.PlaceOrderCall());
  ASSERT_EQ(box_ms.size(), 2u);
  EXPECT_LE(box_ms[1] - box_ms[0], 20000);
  EXPECT_EQ(Received(port), "[ORDER]\r\nName=Ann Example\r\n");
}

// The far end takes nothing more: the transmit queue never drains. The
// call still ends in the box, and closing the port does not wait forever.
TEST(PeerStopsReading, CallEndsInTheBoxAndThePortCloses) {
  CallRig rig;
  rig.dir.Write("TELVANE.INI", kSettings);
  rig.dir.Write("TELVDLG.DAT", "[ORDER]\r\nName=Ann Example\r\n");
  auto line = std::make_shared<serial::VirtualPort>(4096);
  line->SetDsr(true);
  line->SetCts(true);
  // Fill the cable towards the far end, which never reads it.
  const std::string junk(1024, 'j');
  while (::send(line->NearFd(), junk.data(), junk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
  }
  auto factory = std::make_unique<serial::VirtualDeviceFactory>();
  factory->Attach(1, line);
  rig.com = std::make_unique<serial::ComService>(std::move(factory), rig.clock);
  rig.line = std::make_unique<modem::LineIo>(*rig.com, rig.pump, rig.clock, rig.state);
  rig.line->OpenModemPort(1);
  Session s(*rig.line, rig.clock, rig.pump, rig.screen, rig.setup, rig.LoadSettings());
  int16_t queued_max = 0;
  rig.pump.OnTick([&] {
    int32_t sent = 0;
    int16_t queued = 0, status = 0;
    rig.com->ComTxCount(1, sent, queued, status);
    if (status == 0) queued_max = std::max(queued_max, queued);
  });
  rig.screen.answers = {2};  // Quit
  const int64_t start = rig.clock.MonotonicMs();
  const auto real_start = std::chrono::steady_clock::now();
  const OrderOutcome outcome = s.PlaceOrderCall();
  const double real_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
  EXPECT_FALSE(outcome);
  EXPECT_EQ(rig.screen.asked, std::vector<std::string>{OrderFailureText(false)});
  EXPECT_TRUE(testing::EndsTheProgramForQuit(outcome)) << outcome.reason;
  EXPECT_GT(queued_max, 0) << "the queue was never stuck";
  EXPECT_FALSE(line->IsOpen());
  EXPECT_LE(rig.clock.MonotonicMs() - start, 30000);  // three AT sends of 3 s, the close
  EXPECT_LT(real_s, 30.0);
}

}  // namespace
}  // namespace orderkit::session
