// The modem device vanishing during the modem search: the probe gives up
// at once, the search ends in its Retry/Print/Quit box, and a Retry once
// the device is back finds the modem.
#include <gtest/gtest.h>

#include "modem/diagnostics.h"
#include "modem/sim_rig.h"
#include "serial/device_fault_rig.h"
#include "support/recording_call_screen.h"

namespace orderkit::modem {
namespace {

using orderkit::testing::Plug;
using orderkit::testing::SimRig;
using orderkit::testing::UnpluggableFactory;

TEST(DiagnosticsDeviceFault, UnpluggedDuringTheProbeEndsInTheBoxAndRetryFindsIt) {
  SimRig rig;
  rig.state.WaitShown = kTrue;
  rig.Add(2, "ok");
  auto plug = std::make_shared<Plug>();
  rig.com = std::make_unique<serial::ComService>(
      std::make_unique<UnpluggableFactory>(rig.sim.MakeFactory(), 2, plug), rig.clock);
  rig.line = std::make_unique<LineIo>(*rig.com, rig.pump, rig.clock, rig.state);
  rig.pump.Watch(&rig.sim, rig.com.get(), rig.line.get());
  modemsim::SimulatedPort& port = *rig.sim.Port(2);

  int64_t unplugged_ms = -1, box_ms = -1;
  rig.pump.OnTick([&] {
    if (unplugged_ms >= 0) return;
    for (const std::string& t : port.Trace()) {
      if (t == "> OK") {  // the modem answered the probe's first command
        unplugged_ms = rig.clock.MonotonicMs();
        orderkit::testing::Unplug(*plug, *port.line());
        // Its queue cannot drain now: the pump must not wait for it.
        rig.pump.Watch(&rig.sim, nullptr, rig.line.get());
        return;
      }
    }
  });
  orderkit::testing::RecordingCallScreen screen;
  const orderkit::testing::RecordingPortNotes notes;
  screen.on_print = [] {
    ADD_FAILURE() << "Print was never chosen";
    return false;
  };
  const std::vector<std::string>& asked = screen.asked;
  const std::vector<std::string>& messages = screen.messages;
  const Diagnostics* search = nullptr;
  std::string reason_at_box;
  screen.on_ask = [&](const std::string&) -> int16_t {
    if (search && asked.size() == 1) reason_at_box = search->PortReasons()[2];
    if (box_ms < 0) box_ms = rig.clock.MonotonicMs();
    orderkit::testing::PlugIn(*plug);
    rig.pump.Watch(&rig.sim, rig.com.get(), rig.line.get());
    return asked.size() == 1 ? 0 : 2;  // Retry, then Quit
  };
  Diagnostics diagnostics(*rig.line, screen, notes);
  search = &diagnostics;
  EXPECT_TRUE(diagnostics.ModemDiagnostics());
  // Whether the first answer was taken before the line went is the race
  // this test provokes; either way the reason says the line went.
  EXPECT_TRUE(reason_at_box == "the line went away during the probe" ||
              reason_at_box.rfind("the line closed before any answer", 0) == 0)
      << reason_at_box;
  ASSERT_GE(unplugged_ms, 0) << "the probe never got an answer";
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], DiagnosticsFailureText(false, false));
  EXPECT_TRUE(messages.empty());
  // Given up on at once, not after every probe step's time-out.
  EXPECT_LE(box_ms - unplugged_ms, 10000);
  EXPECT_EQ(rig.state.CommPort, 2);
  EXPECT_TRUE(port.line()->IsOpen());
  EXPECT_TRUE(rig.com->LineAlive());
}

// Ports that are there but cannot be opened for want of a descriptor.
class NoDescriptorFactory final : public serial::DeviceFactory {
 public:
  explicit NoDescriptorFactory(std::unique_ptr<serial::DeviceFactory> inner)
      : inner_(std::move(inner)) {}
  int Probe(int port, bool thorough) override { return inner_->Probe(port, thorough); }
  std::unique_ptr<serial::Device> Open(int, int& err) override {
    err = EMFILE;
    return nullptr;
  }

 private:
  std::unique_ptr<serial::DeviceFactory> inner_;
};

// With no descriptor left no port can even be tried: the message says so
// instead of leaving the user to look for a modem that may well be there.
TEST(DiagnosticsDeviceFault, NoDescriptorLeftIsToldAsTheReasonNoModemWasFound) {
  SimRig rig;
  rig.Add(2, "ok");
  rig.com = std::make_unique<serial::ComService>(
      std::make_unique<NoDescriptorFactory>(rig.sim.MakeFactory()), rig.clock);
  rig.line = std::make_unique<LineIo>(*rig.com, rig.pump, rig.clock, rig.state);
  rig.pump.Watch(&rig.sim, rig.com.get(), rig.line.get());
  orderkit::testing::RecordingCallScreen screen;  // Quit at the box; printing fails
  const orderkit::testing::RecordingPortNotes notes;
  const std::vector<std::string>& messages = screen.messages;
  Diagnostics diagnostics(*rig.line, screen, notes);
  EXPECT_FALSE(diagnostics.ModemDiagnostics());
  EXPECT_EQ(messages, std::vector<std::string>{"No modem found in this computer\r"
                                               "No port could be opened: Too many open files"});
}

}  // namespace
}  // namespace orderkit::modem
