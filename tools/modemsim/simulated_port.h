#pragma once
// The simulated modem and host in-process, on the far end of the serial
// module's virtual device. Typical use in a test:
//
//   platform::ManualClock clock;
//   modemsim::SimulatedPorts sim(clock, temp_dir + "/inbox");
//   sim.Add(1, "silent");                  // a port with nothing on it
//   sim.Add(2, "busy=2,dial-delay=500");   // a modem: BUSY twice, then CONNECT
//   serial::ComService com(sim.MakeFactory(), clock);
//   ... run the program's code on `com` ...
//   sim.Port(2)->Status().upload_exit_code == 0, file in sim.Port(2)->Status().call_dir
//
// Each SimulatedPort runs one thread that answers the program's bytes as
// soon as they arrive and waits on the clock for timed results (a
// ManualClock that jumps wakes it at once). It follows the port as the program leaves it: closed
// hangs up, DTR off for S25 too (unless the scenario says "nodtr"), the configured speed is the
// speed the modem hears. What the modem sends while
// the port is closed is lost, as on a cable.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/unique_fd.h"
#include "serial/device.h"
#include "serial/virtual_device.h"
#include "tools/modemsim/inbox.h"
#include "tools/modemsim/modem.h"
#include "tools/modemsim/order_host.h"
#include "tools/modemsim/scenario.h"

namespace orderkit::modemsim {

struct PortStatus {
  bool online = false;  // a call is connected
  OrderHost::Stage stage = OrderHost::Stage::kIdle;
  std::string call_name;         // "call-001" of the current or last call
  std::string call_dir;          // its full path
  int records_seen = 0;          // log-in records read in that call
  LoginVerdict last_verdict;     // on the last record
  int upload_exit_code = -1;     // rz's exit code of the last upload, 0 = success
  bool sender_finished = false;  // the sender's ZFIN passed in this call
};

class SimulatedPort {
 public:
  // `name` labels the log ("COM2"). The inbox must outlive the port.
  SimulatedPort(std::shared_ptr<serial::VirtualPort> line, const Scenario& scenario,
                platform::Clock& clock, Inbox& inbox, std::string name);
  // Stops the thread, hangs up (ending a running rz).
  ~SimulatedPort();
  SimulatedPort(const SimulatedPort&) = delete;
  SimulatedPort& operator=(const SimulatedPort&) = delete;

  const std::shared_ptr<serial::VirtualPort>& line() const { return line_; }
  const Scenario& scenario() const { return scenario_; }
  PortStatus Status() const;
  // The modem's trace (see Modem::Trace).
  std::vector<std::string> Trace() const;
  // Monotonic time of the modem's next timed action, -1 when none: lets a
  // test's clock jump straight to a dial result.
  int64_t NextDueMs() const;
  // True when the simulator has nothing in hand: it has taken every byte
  // the program sent, delivered every answer, no timed action is due at
  // the clock's present time, and during an upload rz has read every byte
  // it was given. A test pump on a ManualClock waits for this before it
  // moves virtual time on: rz runs in real time, and a receiver slow to
  // start must not see the sender's time-outs run out in virtual time.
  bool Quiet() const;

 private:
  void Run();
  void Wake();

  std::shared_ptr<serial::VirtualPort> line_;
  Scenario scenario_;
  platform::Clock& clock_;
  mutable std::mutex mu_;  // guards host_ and modem_
  OrderHost host_;
  Modem modem_;
  Lines shown_;
  bool shown_set_ = false;
  // Shared with the line's control listener, which may still be running
  // on the program's thread while this port goes away.
  // Told of the program's changes to the line's controls.
  struct WakeFd final : serial::ControlListener {
    platform::UniqueFd fd;
    const serial::VirtualPort* line = nullptr;
    // A change of the port's control lines the thread has not taken yet,
    // and a DTR drop seen since it last looked, so the modem's trace
    // shows even a drop shorter than one look.
    std::atomic<bool> pending{false};
    std::atomic<bool> dtr_dropped{false};
    void ControlChanged() override;
    void Signal() const;
  };
  std::shared_ptr<WakeFd> wake_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> working_{true};  // the thread is between two polls
  std::atomic<size_t> undelivered_{0};
  std::thread thread_;
};

// Several simulated ports at once, COM1 to COM4 (1 to 16), sharing one
// inbox. A port never added does not exist for the program.
class SimulatedPorts {
 public:
  SimulatedPorts(platform::Clock& clock, std::string inbox_dir);
  ~SimulatedPorts();

  // Puts a simulated port on `port` with a scenario text (scenario.h);
  // false with the reason when the text or the port number is bad.
  bool Add(int port, std::string_view scenario, std::string* error = nullptr);
  SimulatedPort& Add(int port, const Scenario& scenario);

  // A device factory holding every port added so far, for serial::ComService.
  std::unique_ptr<serial::DeviceFactory> MakeFactory() const;

  SimulatedPort* Port(int port);
  Inbox& inbox() { return inbox_; }

 private:
  platform::Clock& clock_;
  Inbox inbox_;
  std::map<int, std::unique_ptr<SimulatedPort>> ports_;
};

}  // namespace orderkit::modemsim
