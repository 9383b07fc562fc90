// The simulator in-process on the serial module's virtual devices.
#include "tools/modemsim/simulated_port.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "modemsim/sim_fixture.h"
#include "platform/clock.h"

namespace orderkit::modemsim {
namespace {

using testing::ReadFile;
using testing::SzSender;
using testing::TempDir;

// A port opened the way the serial service opens it.
struct Opened {
  std::unique_ptr<serial::Device> device;
  int err = 0;
};

Opened Open(serial::DeviceFactory& f, int port, int32_t baud = 2400) {
  Opened o;
  o.device = f.Open(port, o.err);
  if (o.device) {
    serial::LineSettings s;
    s.baud = baud;
    o.device->Configure(s);
    o.device->SetDtr(true);
    o.device->SetRts(true);
  }
  return o;
}

void Send(serial::Device& d, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = d.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
    if (n < 0) return;
  }
}

// Reads the device until `needle` came or `ms` of real time passed.
std::string Receive(serial::Device& d, std::string_view needle, int ms) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while ((needle.empty() || out.find(needle) == std::string::npos) &&
         std::chrono::steady_clock::now() < end) {
    pollfd p{d.Fd(), POLLIN, 0};
    ::poll(&p, 1, 10);
    uint8_t buf[4096];
    const ssize_t n = d.Read(buf, sizeof buf);
    if (n > 0) out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  return out;
}

// Waits (real time) until the modem lines satisfy `pred`.
template <typename Pred>
bool LinesBecome(serial::Device& d, Pred pred, int ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    serial::ModemLines l;
    d.GetModemLines(l);
    if (pred(l)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class SimulatedPortsTest : public ::testing::Test {
 protected:
  SimulatedPortsTest() : sim_(clock_, dir_ / "inbox") {}
  TempDir dir_;
  platform::ManualClock clock_;
  SimulatedPorts sim_;
};

TEST_F(SimulatedPortsTest, FourPortsEachAsItsScenarioSays) {
  std::string error;
  ASSERT_TRUE(sim_.Add(1, "silent", &error)) << error;
  ASSERT_TRUE(sim_.Add(2, "ok", &error)) << error;
  ASSERT_TRUE(sim_.Add(3, "nodialtone", &error)) << error;
  ASSERT_TRUE(sim_.Add(4, "maxspeed=19200", &error)) << error;
  EXPECT_FALSE(sim_.Add(5, "bogus", &error));
  EXPECT_FALSE(sim_.Add(17, "ok", &error));
  auto factory = sim_.MakeFactory();

  Opened none = Open(*factory, 5);
  EXPECT_EQ(none.device, nullptr);
  EXPECT_NE(none.err, 0);

  Opened com1 = Open(*factory, 1);
  ASSERT_NE(com1.device, nullptr);
  Send(*com1.device, "AT&F\r");
  EXPECT_EQ(Receive(*com1.device, "", 200), "");
  serial::ModemLines l;
  com1.device->GetModemLines(l);
  EXPECT_FALSE(l.dsr);
  com1.device.reset();

  Opened com2 = Open(*factory, 2);
  ASSERT_NE(com2.device, nullptr);
  EXPECT_TRUE(LinesBecome(*com2.device, [](auto& m) { return m.dsr && m.cts && !m.dcd; }));
  Send(*com2.device, "AT&F\r");
  EXPECT_NE(Receive(*com2.device, "OK\r\n", 3000).find("AT&F\r\r\nOK\r\n"), std::string::npos);
  com2.device.reset();

  Opened com3 = Open(*factory, 3);
  Send(*com3.device, "ATDT\r");
  EXPECT_EQ(Receive(*com3.device, "", 100), "ATDT\r");
  clock_.Advance(2000);
  EXPECT_NE(Receive(*com3.device, "NO DIALTONE", 3000).find("NO DIALTONE"), std::string::npos);
  com3.device.reset();

  // The speed the program sets is the speed the modem hears.
  Opened com4 = Open(*factory, 4, 19200);
  Send(*com4.device, "AT\r");
  EXPECT_NE(Receive(*com4.device, "OK", 3000).find("OK"), std::string::npos);
  serial::LineSettings fast;
  fast.baud = 38400;
  com4.device->Configure(fast);
  Send(*com4.device, "AT\r");
  EXPECT_EQ(Receive(*com4.device, "", 200), "");
  serial::LineSettings slow;
  com4.device->Configure(slow);
  Send(*com4.device, "AT\r");
  EXPECT_NE(Receive(*com4.device, "OK", 3000).find("OK"), std::string::npos);
}

TEST_F(SimulatedPortsTest, DialConnectsOnTheManualClockAndClosingHangsUp) {
  SimulatedPort& port = sim_.Add(2, Scenario{});
  auto factory = sim_.MakeFactory();
  Opened com2 = Open(*factory, 2);
  Send(*com2.device, "ATDT5551234\r");
  EXPECT_EQ(Receive(*com2.device, "", 100), "ATDT5551234\r");
  ASSERT_EQ(port.NextDueMs(), clock_.MonotonicMs() + 3000);
  clock_.Advance(3000);
  // Once the simulator is quiet its answer is already on the line.
  const auto quiet_by = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!port.Quiet() && std::chrono::steady_clock::now() < quiet_by) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(port.Quiet());
  uint8_t buf[256];
  const ssize_t n = com2.device->Read(buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "\r\nCONNECT 28800\r\n");
  EXPECT_TRUE(LinesBecome(*com2.device, [](auto& m) { return m.dcd; }));
  EXPECT_TRUE(port.Status().online);
  // Dropping DTR hangs up once it has been off for S25 (50 ms).
  com2.device->SetDtr(false);
  const auto seen_by = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!port.Quiet() && std::chrono::steady_clock::now() < seen_by) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(port.Status().online) << "hung up before S25 was over";
  clock_.Advance(50);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (port.Status().online && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(port.Status().online);
  EXPECT_TRUE(LinesBecome(*com2.device, [](auto& m) { return !m.dcd; }));
  bool dtr_before_hangup = false;
  for (const auto& line : port.Trace()) {
    if (line == "DTR off") dtr_before_hangup = true;
    if (line == "hang-up: DTR off") break;
  }
  EXPECT_TRUE(dtr_before_hangup);
}

TEST_F(SimulatedPortsTest, UploadThroughTheVirtualDeviceArrivesByteForByte) {
  ASSERT_TRUE(sim_.Add(2, "dial-delay=0,comma-pause=0,prompt-delay=0,user=abc"));
  auto factory = sim_.MakeFactory();
  Opened com2 = Open(*factory, 2);
  Send(*com2.device, "ATDT,18005551234\r");
  ASSERT_NE(Receive(*com2.device, "login:", 3000).find("login:"), std::string::npos);
  const platform::DateTime t = clock_.Now();
  char when[32];
  std::snprintf(when, sizeof when, "%02d/%02d/%02d|%02d:%02d:%02d", t.month, t.day, t.year % 100,
                t.hour, t.minute, t.second);
  Send(*com2.device, std::string("abc|ordfast|1.00|DOS|") + when + "|ATDT,18005551234||\n");
  ASSERT_NE(Receive(*com2.device, "edure.", 3000).find("edure."), std::string::npos);

  const std::string order = testing::SampleOrderBytes(30000);
  testing::WriteFile(dir_ / "TELVDLG.DAT", order);
  SzSender sz(dir_ / "TELVDLG.DAT");
  ASSERT_TRUE(sz.started()) << "sz (lrzsz) is needed";
  // Pumps until sz has ended and its last bytes ("OO") have gone out.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int rounds_after_exit = 0;
  while (rounds_after_exit < 20 && std::chrono::steady_clock::now() < end) {
    if (sz.Wait(0) >= 0) ++rounds_after_exit;
    pollfd fds[2] = {{sz.master(), POLLIN, 0}, {com2.device->Fd(), POLLIN, 0}};
    ::poll(fds, 2, 10);
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(sz.master(), buf, sizeof buf);
      if (n <= 0) break;
      Send(*com2.device, std::string_view(buf, static_cast<size_t>(n)));
    }
    uint8_t in[4096];
    for (;;) {
      const ssize_t n = com2.device->Read(in, sizeof in);
      if (n <= 0) break;
      testing::WriteAll(sz.master(), std::string_view(reinterpret_cast<char*>(in), n));
    }
  }
  EXPECT_EQ(sz.Wait(0), 0);
  const auto rz_end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (sim_.Port(2)->Status().upload_exit_code < 0 && std::chrono::steady_clock::now() < rz_end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const PortStatus st = sim_.Port(2)->Status();
  EXPECT_EQ(st.upload_exit_code, 0);
  EXPECT_EQ(st.call_name, "call-001");
  EXPECT_TRUE(ReadFile(st.call_dir + "/TELVDLG.DAT") == order) << "the received file differs";
}

}  // namespace
}  // namespace orderkit::modemsim
