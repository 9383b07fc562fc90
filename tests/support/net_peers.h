#pragma once
// Network peers for the network port tests, all on the loopback address:
// an RFC 2217 server of our own that records what it is sent, a plain TCP
// peer, a listener whose backlog is full, and a waiting seam for the
// connection that tests drive on a manual clock.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/unique_fd.h"
#include "serial/net/net_connect.h"

namespace orderkit::serial::testing {

// A COM port server that answers as told and keeps a log.
class FakeComPortServer {
 public:
  enum class Mode {
    kLines,            // takes the options; answers the DTR question with DTR ON (it has lines)
    kNoLines,          // takes the options; echoes the DTR question (no lines to tell)
    kRefuse,           // refuses the COM port option
    kStall,            // reads everything, answers nothing
    kOversizedAnswer,  // answers the COM port option with an endless subnegotiation
  };
  struct Command {
    int code;
    std::string value;
    bool operator==(const Command&) const = default;
  };

  // Answers a line of the program's data (up to its CR): wire bytes to
  // send back, e.g. "\r\nOK\r\n" or a modem state (ModemStateWire).
  using LineHandler = std::function<std::string(const std::string& line)>;

  explicit FakeComPortServer(Mode mode, LineHandler lines = nullptr);
  ~FakeComPortServer();

  uint16_t port() const { return port_; }
  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

  std::vector<Command> Commands() const;  // COM port commands, in order, values undoubled
  std::string Data() const;               // line data, undoubled
  std::string Raw() const;                // every byte received, as it came
  bool SawRequests() const;               // the client's WILL COM-PORT-OPTION arrived
  int Connections() const;                // accepted so far
  bool Connected() const;                 // a client is on now

  // Sends wire bytes as they are to the client on now.
  void Send(const std::string& wire);
  void SendModemState(uint8_t state);
  static std::string ModemStateWire(uint8_t state);
  // What happened on the line in order: "line ATDT123" for each data line,
  // "DTR on"/"DTR off"/"RTS on"/"RTS off" for each SET-CONTROL of them.
  std::vector<std::string> Timeline() const;
  // Hangs up once this many more data bytes have arrived.
  void HangUpAfterData(size_t bytes);
  void ClearLog();

 private:
  void Run();
  void Take(const uint8_t* data, size_t n);
  void TakeLineByte(uint8_t b);
  void Reply(const std::string& wire);

  const Mode mode_;
  const LineHandler lines_;
  std::vector<std::string> timeline_;
  std::string line_;
  uint16_t port_ = 0;  // before the listener, which sets it
  platform::UniqueFd listener_, stop_;
  mutable std::mutex mu_;
  int client_ = -1;
  int connections_ = 0;
  std::vector<Command> commands_;
  std::string data_, raw_;
  bool saw_requests_ = false;
  long hang_up_after_ = -1;
  // Parser state of the current connection.
  int state_ = 0;
  int verb_ = 0;
  std::string sb_;
  std::thread thread_;
};

// Bytes as they are, for the raw TCP port: keeps what it receives and
// sends what it is told.
class TcpPeer {
 public:
  TcpPeer();
  ~TcpPeer();
  uint16_t port() const { return port_; }
  std::string Url() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  std::string Received() const;
  void Send(const std::string& bytes);
  void HangUp();
  int Connections() const;

 private:
  void Run();
  uint16_t port_ = 0;
  platform::UniqueFd listener_, stop_;
  mutable std::mutex mu_;
  int client_ = -1;
  int connections_ = 0;
  std::string received_;
  std::thread thread_;
};

// A loopback port nobody listens on (connecting is refused), free for a
// server that the test starts on it.
uint16_t ClosedLoopbackPort();

// A loopback port held bound but not listening: connecting is refused, and
// nothing else on the machine can listen there while this lives.
class RefusingLoopbackPort {
 public:
  RefusingLoopbackPort();
  uint16_t port() const { return port_; }

 private:
  uint16_t port_ = 0;
  platform::UniqueFd fd_;
};

// Whether something listens on the loopback port (a connection completes).
bool LoopbackAccepts(uint16_t port);

// Whether process `pid` itself holds the listening socket of loopback port
// `port`. A port the test chose free may be taken by anyone until its
// server binds it (another test run on the same machine): only this tells
// the test's own server from a stranger.
bool ListensOnLoopback(pid_t pid, uint16_t port);

// A listener that never accepts, its backlog filled, so that a further
// connection is never completed.
class FullBacklogListener {
 public:
  FullBacklogListener();
  uint16_t port() const { return port_; }

 private:
  uint16_t port_ = 0;
  platform::UniqueFd listener_;
  std::vector<platform::UniqueFd> fillers_;
};

// The program's wait while a connection is made, for tests: it blocks (in
// real time) until the connecting thread wakes it; when `stuck` says the
// peer will never answer, it moves the manual clock to the deadline instead.
class TestNetWaiting final : public platform::Waker, public platform::EventPump {
 public:
  TestNetWaiting(platform::ManualClock& clock, std::function<bool()> stuck = nullptr);
  void Wake() override;
  void DoEvents() override;
  void WaitEvents(int64_t deadline_ms) override;
  NetWaiting Get();
  int waits() const { return waits_; }

 private:
  platform::ManualClock& clock_;
  std::function<bool()> stuck_;
  platform::UniqueFd fd_;
  std::atomic<int> waits_{0};
};

}  // namespace orderkit::serial::testing
