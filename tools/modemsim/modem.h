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
// the carrier drops (scenario, host hang-up: NO CARRIER) or the program
// hangs up. "AT" on line is data like any other. The program hangs up by
// holding DTR low for S25 hundredths of a second (a shorter drop is
// ignored; the scenario's "nodtr" ignores DTR altogether, as a modem on a
// pseudo-terminal or a raw TCP port never sees it), by closing the port,
// or the Hayes way: S12 fiftieths of a second of silence, three S2
// characters ("+++", each within S12 of the one before; they still reach
// the host), S12 of silence again, then "OK" and command mode with the call
// held, where "ATH0" (or "ATZ") hangs up and "ATO" goes back on line. In
// command mode it answers whatever DTR says.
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
  // The port was closed: the cable is as good as gone, a call hangs up at
  // once (DTR is off too).
  void PortClosed();
  // The line speed the port is set to, in bits per second.
  void SetLineSpeed(int32_t bps);

  Lines GetLines() const;
  // A call is held (on line, or in command mode after the escape).
  bool Online() const { return state_ == State::kOnline || state_ == State::kOnlineCommand; }
  // In command mode after the escape, the call still held.
  bool OnlineCommand() const { return state_ == State::kOnlineCommand; }
  bool Dialing() const { return state_ == State::kDialing; }
  // Monotonic time of the next timed action (dial result, the end of a DTR
  // drop or of the escape's guard time, host), -1 when none.
  int64_t NextDueMs() const;

  // What happened, one line each: "< AT&F" (command received), "> OK"
  // (result sent), "dial ATDT123", "DTR off", "speed 38400", "carrier lost".
  const std::vector<std::string>& Trace() const { return trace_; }
  // Also hands each trace line to `sink` as it happens (the simulator's log).
  void SetTraceSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }

  const Scenario& scenario() const { return scenario_; }

 private:
  enum class State { kCommand, kDialing, kOnline, kOnlineCommand };
  enum class Result {
    kOk,
    kConnect,
    kRing,
    kNoCarrier,
    kError,
    kNoDialtone,
    kBusy,
    kVoice,
    kText,  // the scenario's own dial result
    kRinging,
  };

  void Reset();
  void CommandByte(char c);
  void Execute(const std::string& line);
  bool Dial(const std::string& line, size_t pos);
  void Emit(Result r);
  void EmitInfo(const std::string& text);
  // `why` goes to the trace; `tell` sends NO CARRIER.
  void Hangup(bool tell, const std::string& why);
  // Hangs up once DTR has been low for S25.
  void CheckDtrHold(int64_t now);
  // Follows the on-line bytes for the escape sequence.
  void WatchEscape(std::string_view data, int64_t now);
  int64_t GuardMs() const { return s_regs_[12] * 20LL; }
  int64_t DtrHoldMs() const { return s_regs_[25] * 10LL; }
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
  int64_t dtr_low_since_ms_ = -1;  // when DTR went off, -1 while it is on
  // The escape: the time of the last on-line byte, the "+" seen so far
  // and the time of the last.
  int64_t last_data_ms_ = 0;
  int plus_count_ = 0;
  int64_t plus_last_ms_ = 0;
  int32_t line_speed_ = 2400;
  bool closed_noted_ = false;  // the kept call's close is in the trace once

  std::vector<std::string> trace_;
  std::function<void(const std::string&)> sink_;
};

}  // namespace orderkit::modemsim
