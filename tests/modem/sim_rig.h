#pragma once
// Test rig for the code that talks to the modem: a scoped working
// directory, a manual clock, the simulated modems and host on virtual
// serial ports, the serial service and the line I/O, and an event pump that
// plays the wait window's timer (lights and PollReceive every 55 ms) on
// virtual time.
//
// The simulator answers on its own thread in real time while the clock
// here only moves when the program waits, so before virtual time moves on
// the pump lets the simulator catch up: the program's bytes have left, the
// simulator has read them and acted on everything due, and its answers
// have reached the receive queue. Header-only: the session and the modem
// test programs both use it.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/state.h"
#include "modem/line_io.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "serial/com_service.h"
#include "support/temp_dir.h"
#include "tools/modemsim/simulated_port.h"

namespace orderkit::testing {

// The rig's working directory: fresh, current while the rig lives.
using ScopedWorkDir = WorkDir;

// Bytes the program sent on a port, with the virtual time they were seen.
struct SentChunk {
  int64_t ms;
  int port;
  std::string bytes;
};

class SimPump final : public platform::EventPump {
 public:
  static constexpr int64_t kTickMs = 55;

  explicit SimPump(platform::ManualClock& clock) : clock_(clock) {
    next_tick_ = clock_.MonotonicMs() + kTickMs;
  }

  void Watch(modemsim::SimulatedPorts* sim, serial::ComService* com, modem::LineIo* line) {
    sim_ = sim;
    com_ = com;
    line_ = line;
  }
  // A scripted event (the user's Cancel, a line dropping) at a virtual time.
  void At(int64_t ms, std::function<void()> action) { actions_.emplace(ms, std::move(action)); }
  // Called on every DoEvents (the sender's status hook lands here).
  void OnDoEvents(std::function<void()> f) { on_do_events_ = std::move(f); }
  // Called on every timer tick, after the lights and PollReceive.
  void OnTick(std::function<void()> f) { on_tick_ = std::move(f); }

  void DoEvents() override {
    ++do_events_;
    if (on_do_events_) on_do_events_();
    // During an upload bytes flow all the time; the sender waits in real time.
    if (line_ == nullptr || !line_->state().TransferActive) Settle();
    RunDue();
  }

  void WaitEvents(int64_t deadline_ms) override {
    Settle();
    if (RunDue()) return;
    int64_t target = std::min(deadline_ms, next_tick_);
    if (!actions_.empty()) target = std::min(target, actions_.begin()->first);
    if (target > clock_.MonotonicMs()) clock_.AdvanceTo(target);
    Settle();
    RunDue();
  }

  // Everything the program sent, in order.
  const std::vector<SentChunk>& Sent() {
    Settle();
    return sent_;
  }
  // The chunks whose bytes contain `text`.
  std::vector<SentChunk> SentContaining(const std::string& text) {
    std::vector<SentChunk> out;
    for (const SentChunk& c : Sent()) {
      if (c.bytes.find(text) != std::string::npos) out.push_back(c);
    }
    return out;
  }
  int do_events() const { return do_events_; }

 private:
  // Runs the timer ticks and scripted events that are due; true if any ran.
  bool RunDue() {
    bool ran = false;
    const int64_t now = clock_.MonotonicMs();
    while (!actions_.empty() && actions_.begin()->first <= now) {
      auto action = std::move(actions_.begin()->second);
      actions_.erase(actions_.begin());
      action();
      ran = true;
    }
    if (next_tick_ <= now) {
      next_tick_ = now + kTickMs;
      if (line_ != nullptr && line_->state().WaitShown) {
        line_->UpdateLights();
        line_->PollReceive();
      }
      if (on_tick_) on_tick_();
      ran = true;
    }
    return ran;
  }

  static int Unread(int fd) {
    int n = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &n) != 0) return 0;
    return n;
  }

  // One look at the simulator: true when something is still on its way.
  bool Busy(bool& changed) {
    bool busy = false;
    const int16_t comm_port = line_ != nullptr ? line_->state().CommPort : 0;
    if (com_ != nullptr && comm_port > 0 && com_->SlotPort() == comm_port) {
      int16_t queued = 0, status = 0;
      int32_t sent = 0;
      com_->ComTxCount(comm_port, sent, queued, status);
      if (status == 0 && queued > 0) busy = true;
    }
    const int64_t now = clock_.MonotonicMs();
    for (int port = 1; port <= 16; ++port) {
      modemsim::SimulatedPort* p = sim_->Port(port);
      if (p == nullptr) continue;
      const auto& line = p->line();
      const std::string written = line->Written();
      size_t& seen = seen_[port];
      if (written.size() > seen) {
        sent_.push_back({now, port, written.substr(seen)});
        seen = written.size();
        changed = true;
      }
      // Opens, closes, settings and DTR changes: the modem reacts to them.
      const size_t events = line->Log().size();
      if (events != events_[port]) {
        events_[port] = events;
        changed = true;
      }
      if (Unread(line->FarFd()) > 0) busy = true;
      if (line->IsOpen() && Unread(line->NearFd()) > 0) busy = true;
      const int64_t due = p->NextDueMs();
      if (due >= 0 && due <= now) busy = true;
      // The simulator's own view: its thread still has work in hand.
      if (!p->Quiet()) busy = true;
      if (p->Status().stage == modemsim::OrderHost::Stage::kUpload) uploading_ = true;
    }
    return busy;
  }

  void Settle() {
    if (sim_ == nullptr) return;
    using namespace std::chrono;
    const auto give_up = steady_clock::now() + milliseconds(2000);
    bool active = false;
    uploading_ = false;
    for (;;) {
      bool changed = false;
      const bool busy = Busy(changed);
      if (!busy && !changed && !active) {
        // The host's receiver is a real process that starts in real time:
        // let each virtual tick take a little real time meanwhile.
        if (uploading_) std::this_thread::sleep_for(milliseconds(1));
        return;
      }
      if (steady_clock::now() > give_up) return;
      // Something moved: look again after a pause, and leave only after a
      // look that found everything still.
      active = busy || changed;
      std::this_thread::sleep_for(milliseconds(2));
    }
  }

  platform::ManualClock& clock_;
  modemsim::SimulatedPorts* sim_ = nullptr;
  serial::ComService* com_ = nullptr;
  modem::LineIo* line_ = nullptr;
  int64_t next_tick_ = 0;
  std::multimap<int64_t, std::function<void()>> actions_;
  std::function<void()> on_do_events_;
  std::function<void()> on_tick_;
  std::map<int, size_t> seen_;
  std::map<int, size_t> events_;
  bool uploading_ = false;
  std::vector<SentChunk> sent_;
  int do_events_ = 0;
};

// Add the simulated ports, then Start().
struct SimRig {
  ~SimRig() {
    line.reset();
    com.reset();
  }

  void Add(int port, const std::string& scenario) {
    std::string error;
    if (!sim.Add(port, scenario, &error)) throw std::runtime_error(error);
  }
  void Start() {
    com = std::make_unique<serial::ComService>(sim.MakeFactory(), clock);
    line = std::make_unique<modem::LineIo>(*com, pump, clock, state);
    pump.Watch(&sim, com.get(), line.get());
  }
  // Virtual seconds since the rig was built.
  double Seconds() const { return (clock.MonotonicMs() - start_ms) / 1000.0; }
  std::vector<std::string> Trace(int port) { return sim.Port(port)->Trace(); }
  int TraceCount(int port, const std::string& prefix) {
    int n = 0;
    for (const std::string& t : Trace(port)) n += t.rfind(prefix, 0) == 0;
    return n;
  }

  ScopedWorkDir dir;
  platform::ManualClock clock;
  int64_t start_ms = clock.MonotonicMs();
  modemsim::SimulatedPorts sim{clock, dir.path() + "/inbox"};
  SimPump pump{clock};
  ProgramState state;
  std::unique_ptr<serial::ComService> com;
  std::unique_ptr<modem::LineIo> line;
};

}  // namespace orderkit::testing
