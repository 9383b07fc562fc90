#pragma once
// A line I/O rig on a manual clock: the service over virtual ports 1 and 2,
// a pump that plays the wait window's 55 ms timer (lights, then
// PollReceive) and a script of things that happen at given virtual times.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/state.h"
#include "base/wait_display.h"
#include "modem/line_io.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "serial/com_service.h"
#include "serial/virtual_device.h"
#include "support/temp_dir.h"

namespace orderkit::modem::testing {

class ScriptedPump : public platform::EventPump {
 public:
  explicit ScriptedPump(platform::ManualClock& clock) : clock_(clock) {}

  std::function<void()> on_tick;  // the wait window's Timer1

  // Runs `action` once the virtual time reaches `at_ms` (monotonic).
  void At(int64_t at_ms, std::function<void()> action) {
    script_.emplace(at_ms, std::move(action));
  }

  // Runs before virtual time moves on (see LineRig::SettleLine).
  std::function<void()> settle;

  void DoEvents() override { RunDue(); }
  void WaitEvents(int64_t deadline_ms) override {
    ++waits;
    if (settle) settle();
    int64_t next = std::min(deadline_ms, next_tick_);
    if (!script_.empty()) next = std::min(next, script_.begin()->first);
    clock_.AdvanceTo(next);
    RunDue();
  }

  int waits = 0;

 private:
  void RunDue() {
    const int64_t now = clock_.MonotonicMs();
    while (!script_.empty() && script_.begin()->first <= now) {
      auto action = std::move(script_.begin()->second);
      script_.erase(script_.begin());
      action();
    }
    while (next_tick_ <= now) {
      next_tick_ += 55;
      if (on_tick) on_tick();
    }
  }

  platform::ManualClock& clock_;
  int64_t next_tick_ = 55;
  std::multimap<int64_t, std::function<void()>> script_;
};

// Runs a test inside a fresh temporary directory (MODEM.DMP lands there).
using ScopedTempDir = orderkit::testing::WorkDir;

// The colours the wait window gives a lit and a dark light.
inline constexpr int kLightOn = 12;
inline constexpr int kLightOff = 0;

// A wait display that keeps what it was told the way the wait window does:
// the status line, each light's colour, and a trace area of 50 x 2 cells
// that starts hidden with the window's design caption.
class RecordingDisplay final : public WaitDisplay {
 public:
  void SetStatusLine(const std::string& text) override { status = text; }
  void SetLight(int light, bool on) override {
    if (light >= 0 && light < 6) lights[light] = on ? kLightOn : kLightOff;
  }
  std::string TraceText() const override { return trace; }
  size_t TraceCells() const override { return 100; }
  void ShowTrace(const std::string& text) override {
    trace_visible = true;
    trace = text;
  }

  std::string status;
  std::array<int, 6> lights{};
  std::string trace = "<<MODEM DUMP>>";
  bool trace_visible = false;
};

class LineRig {
 public:
  explicit LineRig(platform::DateTime start = {2026, 12, 23, 10, 0, 0, 0})
      : clock(start), pump(clock) {
    auto factory = std::make_unique<serial::VirtualDeviceFactory>();
    factory->Attach(1, port1);
    factory->Attach(2, port2);
    factory->Attach(4, port4);
    com = std::make_unique<serial::ComService>(std::move(factory), clock);
    line = std::make_unique<LineIo>(*com, pump, clock, state);
    line->SetWaitDisplay(&wait);
    pump.on_tick = [this] {
      line->UpdateLights();
      line->PollReceive();
    };
    pump.settle = [this] { SettleLine(); };
  }
  ~LineRig() {
    line.reset();
    com.reset();
  }

  // Delivers bytes from the modem on the open CommPort and waits (real time,
  // briefly) until the service's queue holds them, so the next tick sees them.
  bool Deliver(const std::string& bytes, serial::VirtualPort& port) {
    int16_t before = 0, st = 0;
    com->ComRxCount(state.CommPort, before, st);
    if (!port.Deliver(bytes)) return false;
    return com->WaitRxCount(state.CommPort, before + static_cast<int32_t>(bytes.size()),
                            clock.MonotonicMs() + 5000);
  }
  bool Deliver(const std::string& bytes) { return Deliver(bytes, *port1); }

  // The serial I/O thread runs in real time: before virtual time moves on,
  // let it hand the line what the line takes now (it stops waiting once the
  // queue is empty or has not moved for a few milliseconds).
  void SettleLine() {
    using std::chrono::steady_clock;
    const int16_t port = state.CommPort;
    int32_t last = com->TxQueued(port);
    auto moved = steady_clock::now();
    const auto give_up = moved + std::chrono::seconds(2);
    while (last > 0 && steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const int32_t now = com->TxQueued(port);
      if (now != last) {
        last = now;
        moved = steady_clock::now();
      } else if (steady_clock::now() - moved > std::chrono::milliseconds(5)) {
        break;
      }
    }
  }

  platform::ManualClock clock;
  ScriptedPump pump;
  ProgramState state;
  std::shared_ptr<serial::VirtualPort> port1 = std::make_shared<serial::VirtualPort>();
  std::shared_ptr<serial::VirtualPort> port2 = std::make_shared<serial::VirtualPort>();
  std::shared_ptr<serial::VirtualPort> port4 = std::make_shared<serial::VirtualPort>(4096);
  std::unique_ptr<serial::ComService> com;
  std::unique_ptr<LineIo> line;
  RecordingDisplay wait;
};

}  // namespace orderkit::modem::testing
