/*
 * Plays a Hayes modem between a program's serial port and a simulated host. Bytes go in through
 * Write, which hands them to the host while on line and otherwise to the command parser; results,
 * echo and host output gather in one buffer that Read empties. Nothing here waits or runs by
 * itself: a dial or an escape only sets a due time, and Read acts on it once the clock has passed
 * it. The owner must therefore call Read again by the time NextDueMs gives. The state decides what
 * a byte means, and Hangup brings it back to command mode.
 */
#include "tools/modemsim/modem.h"

#include <cctype>
#include <utility>

namespace orderkit::modemsim {

namespace {

constexpr size_t kMaxLine = 255;  // longest command line taken
// Trace lines kept. At 20000 the older 10000 are dropped in one go, so the cost of shifting the
// rest is not paid on every line.
constexpr size_t kMaxTrace = 20000;
constexpr char kInfo3[] = "ORDERKIT Simulated Modem 28800 V.34 Rev 1.0";

// toupper is undefined for negative values, which bytes above 127 would be where char is signed.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at `pos` (none: 0); false when the number is too long.
bool ReadNumber(const std::string& s, size_t& pos, int& value) {
  // No digits count as 0, so "ATE" means "ATE0". Five digits at most keep the value at 99999, well
  // within an int; a sixth makes the call fail.
  value = 0;
  size_t digits = 0;
  while (pos < s.size() && IsDigit(s[pos])) {
    if (++digits > 5) return false;
    value = value * 10 + (s[pos++] - '0');
  }
  return true;
}

}  // namespace

// The count of busy answers is set only here; Reset does not restore it, so ATZ between two dials
// does not make the line busy again.
Modem::Modem(const Scenario& scenario, platform::Clock& clock, Host* host)
    : scenario_(scenario), clock_(clock), host_(host), busy_left_(scenario.busy_first) {
  Reset();
}

// Brings back the power-on settings, for the constructor, ATZ and AT&F. It leaves the call state
// alone, so a caller that wants the call ended must hang up itself.
void Modem::Reset() {
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  x_level_ = 4;
  for (int& r : s_regs_) r = 0;
  s_regs_[2] = 43;              // escape character
  s_regs_[3] = 13;              // CR
  s_regs_[4] = 10;              // LF
  s_regs_[5] = 8;               // backspace
  s_regs_[6] = 2;               // wait for dial tone
  s_regs_[7] = 50;              // wait for carrier
  s_regs_[8] = 2;               // comma pause
  s_regs_[10] = 14;             // carrier loss delay
  s_regs_[12] = 50;             // escape guard time, fiftieths of a second
  s_regs_[25] = scenario_.s25;  // DTR drop taken after this many hundredths of a second
}

void Modem::Note(std::string line) {
  // The sink comes first because the line is moved into the trace below.
  if (sink_) sink_(line);
  if (trace_.size() >= kMaxTrace) trace_.erase(trace_.begin(), trace_.begin() + kMaxTrace / 2);
  trace_.push_back(std::move(line));
}

// The limit is inclusive and 0 or less means none: with maxspeed=19200 the modem answers at 19200
// and is deaf at 38400.
bool Modem::Hears() const {
  return scenario_.modem_present &&
         (scenario_.max_speed <= 0 || line_speed_ <= scenario_.max_speed);
}

void Modem::SetLineSpeed(int32_t bps) {
  // Setting the same speed again must not throw away a half-typed command.
  if (bps == line_speed_) return;
  line_speed_ = bps;
  Note("speed " + std::to_string(bps));
  // Whatever was half typed at the old speed is noise now.
  lex_ = Lex::kIdle;
  line_.clear();
}

void Modem::SetDtr(bool on) {
  if (on == dtr_) return;
  dtr_ = on;
  Note(on ? "DTR on" : "DTR off");
  const int64_t now = clock_.MonotonicMs();
  // Only the start of the drop is recorded; whether it ends the call is up to CheckDtrHold. It is
  // asked at once, so a hold time of 0 hangs up right here, and Read asks again later.
  if (!on) {
    dtr_low_since_ms_ = now;
    CheckDtrHold(now);
    return;
  }
  if (dtr_low_since_ms_ >= 0 && state_ != State::kCommand && !scenario_.dtr_ignored) {
    // Up again before S25 ran out: a glitch, the call holds.
    Note("DTR was off " + std::to_string(now - dtr_low_since_ms_) +
         " ms, under S25: still on line");
  }
  // -1 means that no drop is being timed.
  dtr_low_since_ms_ = -1;
}

// Ends a call or a dial once DTR has been off for the S25 time. It can be called as often as
// wanted: Hangup returns to command mode, and the first test then stops the next call.
void Modem::CheckDtrHold(int64_t now) {
  if (dtr_ || dtr_low_since_ms_ < 0 || scenario_.dtr_ignored || state_ == State::kCommand) return;
  if (now - dtr_low_since_ms_ >= DtrHoldMs()) Hangup(false, "hang-up: DTR off");
}

void Modem::PortClosed() {
  // Closing counts as a DTR drop but does not wait for S25: what SetDtr leaves running is hung up
  // below. keep_call skips only that last step, so the timing begun here still applies unless the
  // scenario ignores DTR.
  SetDtr(false);
  if (scenario_.keep_call) {
    if (state_ != State::kCommand && !closed_noted_) Note("port closed: the call is kept");
    closed_noted_ = true;
    return;
  }
  if (state_ != State::kCommand) Hangup(false, "hang-up: DTR off");
}

Lines Modem::GetLines() const {
  Lines l;
  l.dsr = scenario_.modem_present;
  l.cts = scenario_.modem_present;
  l.dcd = state_ == State::kOnline;
  return l;
}

// The earliest of the times something is waiting for, or -1. With the host due at 5000 and a DTR
// drop due at 4200 it gives 4200. Each time taken here has its counterpart in Read, and a new
// timed action needs both.
int64_t Modem::NextDueMs() const {
  int64_t due = -1;
  auto take = [&due](int64_t t) {
    if (t >= 0 && (due < 0 || t < due)) due = t;
  };
  if (state_ == State::kDialing) take(dial_due_ms_);
  if (Online() && host_ != nullptr) take(host_->NextDueMs());
  if (state_ == State::kOnline && plus_count_ == 3) take(plus_last_ms_ + GuardMs());
  if (state_ != State::kCommand && !dtr_ && dtr_low_since_ms_ >= 0 && !scenario_.dtr_ignored) {
    take(dtr_low_since_ms_ + DtrHoldMs());
  }
  return due;
}

// Counts the escape characters of a pause, three escapes, pause sequence; the closing pause is
// seen in Read. With a guard time of 1000 ms, data at 0 and "+++" at 1500 count 1, 2, 3, and Read
// escapes from 2500 on.
void Modem::WatchEscape(std::string_view data, int64_t now) {
  const char escape = static_cast<char>(s_regs_[2]);
  for (const char c : data) {
    // A value above 127 in S2 turns the escape off.
    if (s_regs_[2] <= 127 && c == escape) {
      if (plus_count_ == 0) {
        if (now - last_data_ms_ >= GuardMs()) plus_count_ = 1;
      } else if (plus_count_ < 3 && now - plus_last_ms_ < GuardMs()) {
        // A fourth escape character, or one that comes too late, falls to the branch below and
        // cancels the sequence.
        ++plus_count_;
      } else {
        plus_count_ = 0;
      }
      if (plus_count_ > 0) plus_last_ms_ = now;
    } else {
      plus_count_ = 0;
    }
    last_data_ms_ = now;
  }
}

void Modem::Write(std::string_view bytes) {
  if (!scenario_.modem_present) return;
  size_t i = 0;
  // The state is looked at again on each turn because a command can change it in mid-buffer: after
  // "ATO\r" the rest of the same write is data for the host.
  while (i < bytes.size()) {
    if (state_ == State::kOnline) {
      size_t n = bytes.size() - i;
      bool drop = false;
      if (scenario_.drop_after_bytes >= 0) {
        // With drop-after=100 and 90 bytes already sent, a write of 25 passes 10 on and then loses
        // the carrier. Reaching the limit exactly drops the line too.
        const int64_t left = scenario_.drop_after_bytes - online_bytes_;
        if (static_cast<int64_t>(n) >= left) {
          n = static_cast<size_t>(left < 0 ? 0 : left);
          drop = true;
        }
      }
      WatchEscape(bytes.substr(i, n), clock_.MonotonicMs());
      if (n > 0 && host_ != nullptr) host_->Receive(bytes.substr(i, n));
      online_bytes_ += static_cast<int64_t>(n);
      i += n;
      if (drop) {
        Note("carrier lost after " + std::to_string(online_bytes_) + " bytes");
        Hangup(true, "hang-up: carrier lost");
        return;  // the rest was sent into a dead line
      }
      continue;
    }
    const char c = bytes[i++];
    // Any byte the modem hears aborts the dial and is itself swallowed, even a line feed sent
    // right after the dial command's carriage return.
    if (state_ == State::kDialing) {
      if (!Hears()) continue;
      Note("dial aborted by a key");
      state_ = State::kCommand;
      Emit(Result::kNoCarrier);
      continue;
    }
    if (!Hears()) continue;
    // Echoed before it is executed, so the echo precedes the result, and the carriage return that
    // ends "ATE0" is still echoed.
    if (echo_) out_ += c;
    CommandByte(c);
  }
}

void Modem::CommandByte(char c) {
  const char up = Upper(c);
  // Waits for "A", then "T" or "/", then collects up to the S3 character. A further "A" keeps
  // waiting for the "T", so "AAT" still starts a command; anything else starts over.
  switch (lex_) {
    case Lex::kIdle:
      if (up == 'A') lex_ = Lex::kGotA;
      return;
    case Lex::kGotA:
      if (up == 'T') {
        lex_ = Lex::kLine;
        line_.clear();
      } else if (c == '/') {
        // "A/" runs the last accepted line again at once, without waiting for a carriage return.
        lex_ = Lex::kIdle;
        Note("< A/");
        Execute(last_line_);
      } else if (up != 'A') {
        lex_ = Lex::kIdle;
      }
      return;
    case Lex::kLine:
      if (c == static_cast<char>(s_regs_[3])) {
        lex_ = Lex::kIdle;
        Note("< AT" + line_);
        // The collected line stops growing at 256 characters, one more than allowed, and that one
        // extra marks it as too long. Such a line is not kept for "A/".
        if (line_.size() > kMaxLine) {
          Emit(Result::kError);
        } else {
          last_line_ = line_;
          Execute(line_);
        }
        line_.clear();
      } else if (c == static_cast<char>(s_regs_[5])) {
        if (!line_.empty()) line_.pop_back();
      } else if (c == static_cast<char>(s_regs_[4]) || c == '\0') {
        // Line feeds and NULs are not part of a command.
      } else if (line_.size() <= kMaxLine) {
        line_ += c;
      }
      return;
  }
}

// Works through the line from left to right and answers once at its end. Commands before a bad one
// stay in effect: "E0Q9" turns the echo off and then gives ERROR. Text gathered in `info` is sent
// only if the whole line succeeds.
void Modem::Execute(const std::string& line) {
  std::string u;
  for (char c : line) u += Upper(c);
  size_t i = 0;
  std::string info;
  auto in_range = [](int v, int hi) { return v >= 0 && v <= hi; };
  while (i < u.size()) {
    const char c = u[i++];
    int n = 0;
    if (c == ' ' || c == ';') continue;
    if (c == 'D') {
      if (state_ == State::kOnlineCommand) return Emit(Result::kError);  // a call is held
      // Dialing takes the rest of the line. Nothing is answered here when it starts, because the
      // result comes from Read when the dial is due.
      if (!Dial(line, i)) Emit(Result::kError);
      return;
    }
    if (c == 'Z') {
      if (!ReadNumber(u, i, n)) return Emit(Result::kError);
      if (state_ == State::kOnlineCommand) Hangup(false, "hang-up: ATZ");
      Reset();
      break;  // the rest of a ATZ line is not read
    }
    if (c == 'A') {
      Note("answer: nobody calls");
      return Emit(Result::kNoCarrier);
    }
    if (c == 'O') {
      if (!ReadNumber(u, i, n)) return Emit(Result::kError);
      if (state_ != State::kOnlineCommand)
        return Emit(Result::kNoCarrier);  // no call to go back to
      state_ = State::kOnline;
      // The guard time starts afresh, so an escape typed right after going back on line is not
      // taken.
      last_data_ms_ = clock_.MonotonicMs();
      plus_count_ = 0;
      Note("back on line");
      return Emit(Result::kConnect);
    }
    if (c == 'I') {
      if (!ReadNumber(u, i, n) || n > 9) return Emit(Result::kError);
      if (n == 0)
        info += "\r\n28800";
      else if (n == 3)
        info += std::string("\r\n") + kInfo3;
      else
        info += "\r\nOK-SIM";
      continue;
    }
    if (c == 'S') {
      int reg = 0;
      if (!ReadNumber(u, i, reg) || reg > 255) return Emit(Result::kError);
      // "S7=60" sets a register and "S7=" sets it to 0; "S7?" reports it in three digits, 50 as
      // "050". A bare "S7" is accepted and changes nothing.
      if (i < u.size() && u[i] == '=') {
        ++i;
        if (!ReadNumber(u, i, n) || n > 255) return Emit(Result::kError);
        s_regs_[reg] = n;
      } else if (i < u.size() && u[i] == '?') {
        ++i;
        std::string v = std::to_string(s_regs_[reg]);
        while (v.size() < 3) v = "0" + v;
        info += "\r\n" + v;
      }
      continue;
    }
    // Prefixed commands are checked for their form, a letter and an optional number, and accepted;
    // only &F has an effect.
    if (c == '&' || c == '\\' || c == '%' || c == '#' || c == '*' || c == '-') {
      if (i >= u.size() || !std::isalpha(static_cast<unsigned char>(u[i]))) {
        return Emit(Result::kError);
      }
      const char sub = u[i++];
      if (!ReadNumber(u, i, n)) return Emit(Result::kError);
      if (c == '&' && sub == 'F') Reset();
      continue;
    }
    if (c == '+') {
      // Extended commands such as +IPR=38400 or +MS=V34: up to ";" or the end.
      while (i < u.size() && u[i] != ';') ++i;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) return Emit(Result::kError);
    if (!ReadNumber(u, i, n)) return Emit(Result::kError);
    switch (c) {
      case 'E':
        if (!in_range(n, 1)) return Emit(Result::kError);
        echo_ = n == 1;
        break;
      case 'V':
        if (!in_range(n, 1)) return Emit(Result::kError);
        verbose_ = n == 1;
        break;
      case 'Q':
        if (!in_range(n, 1)) return Emit(Result::kError);
        quiet_ = n == 1;
        break;
      case 'X':
        if (!in_range(n, 4)) return Emit(Result::kError);
        x_level_ = n;
        break;
      case 'L':
      case 'M':
        if (!in_range(n, 3)) return Emit(Result::kError);
        break;
      case 'H':
        if (!in_range(n, 1)) return Emit(Result::kError);
        // H1 is accepted without effect, and so is H0 when no call is held; both end in OK.
        if (n == 0 && state_ == State::kOnlineCommand) Hangup(false, "hang-up: ATH0");
        break;
      case 'B':
      case 'C':
      case 'F':
      case 'K':
      case 'N':
      case 'P':
      case 'T':
      case 'W':
      case 'Y':
        break;
      default:
        return Emit(Result::kError);
    }
  }
  if (!info.empty()) EmitInfo(info);
  Emit(Result::kOk);
}

// False means a character that cannot be in a dial string, found before any state has changed.
// True means the dial was dealt with, even where the scenario leaves it unanswered.
bool Modem::Dial(const std::string& line, size_t pos) {
  int digits = 0;
  int commas = 0;
  bool stay = false;
  for (size_t i = pos; i < line.size(); ++i) {
    const char c = Upper(line[i]);
    if (IsDigit(c) || c == '*' || c == '#' || (c >= 'A' && c <= 'D')) {
      ++digits;
    } else if (c == ',') {
      ++commas;
    } else if (c == ';') {
      stay = true;
    } else if (c == 'T' || c == 'P' || c == 'W' || c == '@' || c == '!' || c == ' ' || c == '-' ||
               c == '(' || c == ')' || c == 'R') {
      // Dial modifiers and the punctuation people put into numbers.
    } else {
      return false;
    }
  }
  dial_command_ = "AT" + line;
  Note("dial " + dial_command_);
  const int64_t now = clock_.MonotonicMs();
  dial_stays_command_ = false;
  if (scenario_.dial == DialOutcome::kSilent) {
    Note("dial ignored (dial-silent)");
    return true;  // no result and no state change: the next "AT" is answered
  }
  state_ = State::kDialing;
  // Comes before the digits are looked at, because a missing dial tone shows with or without a
  // number.
  if (scenario_.dial == DialOutcome::kNoDialtone) {
    dial_result_ = Result::kNoDialtone;
    dial_due_ms_ = now + scenario_.dialtone_delay_ms;
    return true;
  }
  if (digits == 0 && scenario_.numberless_silent) {
    state_ = State::kCommand;
    Note("dial without a number ignored (numberless-silent)");
    return true;
  }
  if (digits == 0) {
    dial_result_ = Result::kNoCarrier;
    dial_due_ms_ = now + scenario_.dialtone_delay_ms;
    return true;
  }
  // A negative pause in the scenario leaves it to S8, in seconds. With a dial delay of 3000 ms and
  // S8 at 2, "ATDT,18005551234" is due after 3000 + 1 * 2000 = 5000 ms.
  const int64_t comma_ms =
      scenario_.comma_pause_ms >= 0 ? scenario_.comma_pause_ms : s_regs_[8] * 1000LL;
  dial_due_ms_ = now + scenario_.dial_delay_ms + commas * comma_ms;
  // A ";" ends the dial with OK in command mode. It returns before the busy count, so such a dial
  // does not use up a BUSY.
  if (stay) {
    dial_stays_command_ = true;
    dial_result_ = Result::kOk;
    return true;
  }
  // With busy=1 the first dial finds 1, lowers it to 0 and gets BUSY; the next goes on to the
  // scenario's own outcome.
  if (scenario_.dial == DialOutcome::kBusy || busy_left_ > 0) {
    if (busy_left_ > 0) --busy_left_;
    dial_result_ = Result::kBusy;
    return true;
  }
  switch (scenario_.dial) {
    case DialOutcome::kConnect:
      dial_result_ = Result::kConnect;
      break;
    case DialOutcome::kNoCarrier:
      dial_result_ = Result::kNoCarrier;
      break;
    case DialOutcome::kVoice:
      dial_result_ = Result::kVoice;
      break;
    case DialOutcome::kText:
      dial_result_ = Result::kText;
      break;
    case DialOutcome::kError:
      dial_result_ = Result::kError;
      // Replaces the due time worked out above, so the next Read already gives ERROR.
      dial_due_ms_ = now;
      break;
    default:
      dial_result_ = Result::kNoCarrier;
  }
  return true;
}

std::string Modem::Read() {
  const int64_t now = clock_.MonotonicMs();
  // Comes first so that a dial whose DTR drop has run out is ended and cannot connect below.
  CheckDtrHold(now);
  if (state_ == State::kDialing && now >= dial_due_ms_) {
    const bool numbered = dial_result_ != Result::kNoDialtone && dial_result_ != Result::kOk;
    for (int i = 0; numbered && i < scenario_.ringing; ++i) Emit(Result::kRinging);
    if (dial_result_ == Result::kConnect) {
      state_ = State::kOnline;
      // Counted per call, so drop-after starts from 0 with each connection; an escape and ATO in
      // between do not reset it.
      online_bytes_ = 0;
      last_data_ms_ = now;
      plus_count_ = 0;
      Emit(Result::kConnect);
      if (host_ != nullptr) host_->Connect(CallInfo{dial_command_, scenario_.connect_speed});
    } else {
      state_ = State::kCommand;
      Emit(dial_result_);
    }
  }
  if (state_ == State::kOnline && plus_count_ == 3 && now - plus_last_ms_ >= GuardMs()) {
    plus_count_ = 0;
    state_ = State::kOnlineCommand;
    lex_ = Lex::kIdle;
    line_.clear();
    Note("escape: command mode, the call held");
    Emit(Result::kOk);
  }
  if (Online() && host_ != nullptr) {
    // In command mode the host's bytes do not reach the program.
    std::string from_host = host_->Transmit();
    if (state_ == State::kOnline) out_ += from_host;
    // Asked after the host's last bytes were added, so the program gets them ahead of NO CARRIER.
    if (host_->WantsHangup()) {
      Note("host hung up");
      Hangup(true, "hang-up: carrier lost");
    }
  }
  // Hands the gathered output over and leaves the buffer empty, so no byte is delivered twice.
  return std::exchange(out_, std::string());
}

// `tell` is true when the far side or the line ended the call and the program must learn of it by
// NO CARRIER, false when the program's own DTR, ATZ or ATH0 did.
void Modem::Hangup(bool tell, const std::string& why) {
  // Has to be read before the state changes. The host hears of a hang-up only if it was connected;
  // a dial that never got through does not concern it.
  const bool was_online = Online();
  closed_noted_ = false;
  state_ = State::kCommand;
  lex_ = Lex::kIdle;
  line_.clear();
  plus_count_ = 0;
  if (was_online && host_ != nullptr) host_->Hangup();
  Note(why);
  if (tell) Emit(Result::kNoCarrier);
}

void Modem::EmitInfo(const std::string& text) {
  if (quiet_) return;
  out_ += text;
  out_ += "\r\n";
}

void Modem::Emit(Result r) {
  // X0 tells only OK, CONNECT, RING, NO CARRIER and ERROR; X1 adds the
  // speed; X2 and X4 hear the dial tone; X3 and X4 hear a busy line.
  if (r == Result::kNoDialtone && x_level_ != 2 && x_level_ != 4) r = Result::kNoCarrier;
  if (r == Result::kBusy && x_level_ < 3) r = Result::kNoCarrier;
  if (r == Result::kVoice && x_level_ == 0) r = Result::kNoCarrier;
  std::string text;
  int code = 0;
  switch (r) {
    case Result::kOk:
      text = "OK";
      code = 0;
      break;
    case Result::kConnect:
      text = "CONNECT";
      // "CONNECT" at X0, "CONNECT 28800" from X1 on, unless the scenario has a text of its own.
      // The numeric code is 1 either way.
      if (x_level_ >= 1) text += " " + std::to_string(scenario_.connect_speed);
      if (x_level_ >= 1 && !scenario_.connect_text.empty()) text = scenario_.connect_text;
      code = 1;
      if (verbose_ && !quiet_ && !scenario_.pre_connect.empty()) {
        // The connection's reports, one line each, before its CONNECT.
        std::string_view rest = scenario_.pre_connect;
        // "A|B" becomes two lines, each in its own pair of line ends; the last report has no bar
        // and empties the rest.
        while (!rest.empty()) {
          const size_t bar = rest.find('|');
          const std::string_view report = rest.substr(0, bar);
          Note("> " + std::string(report));
          out_ += "\r\n" + std::string(report) + "\r\n";
          rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        }
      }
      break;
    case Result::kText:
      text = scenario_.dial_text;
      code = 3;
      break;
    case Result::kRinging:
      text = "RINGING";
      code = 11;
      break;
    case Result::kRing:
      text = "RING";
      code = 2;
      break;
    case Result::kNoCarrier:
      text = "NO CARRIER";
      code = 3;
      break;
    case Result::kError:
      text = "ERROR";
      code = 4;
      break;
    case Result::kNoDialtone:
      text = "NO DIALTONE";
      code = 6;
      break;
    case Result::kBusy:
      text = "BUSY";
      code = 7;
      break;
    case Result::kVoice:
      text = "VOICE";
      code = 8;
      break;
  }
  // Noted before the quiet test, so the trace also shows results that Q1 keeps from the program.
  Note("> " + text);
  if (quiet_) return;
  if (verbose_) {
    out_ += "\r\n" + text + "\r\n";
  } else {
    // With V0 a result is the number and a carriage return alone, "0\r" for OK.
    out_ += std::to_string(code) + "\r";
  }
}

}  // namespace orderkit::modemsim
