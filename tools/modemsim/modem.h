#pragma once
// A Hayes-style modem as a state machine, independent of how its bytes
// travel. Feed it what the program (the DTE) writes, the port's line speed
// and DTR; take what it answers and the lines it drives. Times come from a
// platform::Clock, so on a ManualClock a test moves through dial delays at
// once.
//
// Command mode: "AT" lines ended by CR, echoed (E1), answered with verbose
// result codes (V1) framed in CR LF, or numeric ones (V0); X0 to X4 choose
// which results are told apart. Every usual command with a number is taken
// ("E", "V", "Q", "X", "L", "M", "H", "&C", "&D", "&K", "\N", "%C", "S7=60",
// "+IPR=38400" ...); "Z" and "&F" reset; "I3" names the modem; anything
// else is ERROR. "D" dials: a number gives the scenario's result after its
// delay (commas add their pause), "ATDT" without a number gives NO CARRIER
// after the dial-tone delay (NO DIALTONE in that scenario). A byte from the
// program while dialing aborts the dial with NO CARRIER, as on a real modem.
// After CONNECT the modem is on line: bytes pass to and from the Host until
// the carrier drops (scenario, host hang-up: NO CARRIER) or DTR goes off
// (silent hang-up, back to command mode); in command mode it answers
// whatever DTR says. There is no "+++" escape.
//
// Above the scenario's maximum speed the modem hears only noise: no echo,
// no answer. Not thread-safe; the adapters serialise the calls.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "tools/modemsim/host.h"
#include "tools/modemsim/scenario.h"

namespace orderkit::modemsim {

struct Lines {
  bool dcd = false;
  bool dsr = false;
  bool cts = false;
  bool ri = false;
  bool operator==(const Lines&) const = default;
};

class Modem {
 public:
  // `host` answers calls (may be null: a connect then has nobody behind
  // it). It must outlive the modem.
  Modem(const Scenario& scenario, platform::Clock& clock, Host* host);

  // Bytes the program wrote.
  void Write(std::string_view bytes);
  // Runs due timers and the host; returns the bytes for the program.
  std::string Read();

  void SetDtr(bool on);
  // The line speed the port is set to, in bits per second.
  void SetLineSpeed(int32_t bps);

  Lines GetLines() const;
  bool Online() const { return state_ == State::kOnline; }
  bool Dialing() const { return state_ == State::kDialing; }
  // Monotonic time of the next timed action (dial result, host), -1 when none.
  int64_t NextDueMs() const;

  // What happened, one line each: "< AT&F" (command received), "> OK"
  // (result sent), "dial ATDT123", "DTR off", "speed 38400", "carrier lost".
  const std::vector<std::string>& Trace() const { return trace_; }
  // Also hands each trace line to `sink` as it happens (the simulator's log).
  void SetTraceSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }

  const Scenario& scenario() const { return scenario_; }

 private:
  enum class State { kCommand, kDialing, kOnline };
  enum class Result { kOk, kConnect, kRing, kNoCarrier, kError, kNoDialtone, kBusy, kVoice };

  void Reset();
  void CommandByte(char c);
  void Execute(const std::string& line);
  bool Dial(const std::string& line, size_t pos);
  void Emit(Result r);
  void EmitInfo(const std::string& text);
  void Hangup(bool tell);
  void Note(std::string line);
  bool Hears() const;

  Scenario scenario_;
  platform::Clock& clock_;
  Host* host_;
  State state_ = State::kCommand;
  std::string out_;

  // Settings that Z and &F restore.
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  int x_level_ = 4;
  int s_regs_[256] = {};

  // Command line assembly.
  enum class Lex { kIdle, kGotA, kLine };
  Lex lex_ = Lex::kIdle;
  std::string line_;
  std::string last_line_;

  // The dial in progress.
  int64_t dial_due_ms_ = 0;
  Result dial_result_ = Result::kNoCarrier;
  bool dial_stays_command_ = false;  // ";" at the end: OK and back to command mode
  std::string dial_command_;
  int busy_left_ = 0;

  int64_t online_bytes_ = 0;
  bool dtr_ = true;
  int32_t line_speed_ = 2400;

  std::vector<std::string> trace_;
  std::function<void(const std::string&)> sink_;
};

}  // namespace orderkit::modemsim
