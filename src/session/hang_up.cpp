// Hanging the modem up: between two attempts of the order command, and
// wherever a call may still be up when its use ends (EndCall).
//
// Dropping DTR hangs a modem up only where the line reaches it and is held
// low for its S25. Where the port reads the modem's own DCD (a tty with
// modem lines, RFC 2217 whose server reports the modem state), DCD going
// low proves it. Elsewhere (a pseudo-terminal, raw TCP, a server in front
// of a three-wire line) nothing tells, and an "AT" to ask would reach the
// host of a call still up, which may well answer "OK": so the modem is
// told the Hayes way, silence, "+++", silence, its "OK", then "ATH0". The
// same escape follows a DTR drop whose DCD stays up (a modem set to &D0).
// Where the modem already said NO CARRIER (its DCD, or its words where
// there is no DCD) it is in command mode, and nothing more is needed.
#include "base/state.h"
#include "session/session.h"

namespace orderkit::session {

namespace {

// How long after "+++" and the guard the modem may take to say "OK".
constexpr int64_t kEscapeAnswerMs = 2000;
// "ATH0" to its "OK": the modem answers once the line is down.
constexpr int64_t kAth0AnswerMs = 3000;
// Looks at DCD this often while waiting for it to fall.
constexpr int64_t kDcdLookMs = 55;
// Silence that shows the modem has stopped echoing: at 2400 bits per
// second a byte follows another within 5 ms.
constexpr int64_t kQuietMs = 110;

}  // namespace

// While the user waits (between attempts, at the end of the call): DTR low
// long enough for any S25 (often 50 ms to 1 s), guards above S12's usual
// 1 s. Worst case 1.2 + 1.2 + 3.2 + 3 s = 8.6 s.
const HangUpTimes Session::kUserWaits{1200, 1200, 8600};
// On a stop request the way out stays short: 3 s in all, DTR low for
// 0.3 s (DCD falls sooner where it tells anything), guards just above 1 s.
const HangUpTimes Session::kStopping{300, 1050, 3000};

bool Session::WaitMs(int64_t ms, bool until_ok, int64_t end_ms, bool cancelable) {
  const int64_t deadline = std::min(clock_.MonotonicMs() + ms, end_ms);
  ProgramState& st = line_.state();
  for (;;) {
    // The wait window's timer may be stopped (the way out): read the port here.
    line_.PollReceive();
    if (until_ok && line_.ReplyContains("OK")) return true;
    if (cancelable && st.CancelRequested) return false;
    if (clock_.MonotonicMs() >= deadline) return false;
    pump_.WaitEvents(deadline);
  }
}

void Session::WaitSent(int64_t end_ms) {
  const int16_t port = line_.state().CommPort;
  int32_t sent = 0;
  int16_t queued = 0, status = 0;
  for (;;) {
    line_.Com().ComTxCount(port, sent, queued, status);
    if (status != 0 || queued == 0 || !line_.Com().LineAlive()) return;
    if (clock_.MonotonicMs() >= end_ms || line_.state().CancelRequested) return;
    // The serial service wakes the loop when the queue runs empty.
    pump_.WaitEvents(end_ms);
  }
}

// A modem back in command mode echoes whatever still reaches it: the tail
// of an upload handed on before the sender heard the carrier go, or what a
// port server still held of it. The redial's "OK" must not land behind
// that echo, as the reply buffer keeps only its first 2048 bytes.
void Session::WaitQuiet(int64_t end_ms, bool cancelable) {
  ProgramState& st = line_.state();
  int64_t quiet_end = clock_.MonotonicMs() + kQuietMs;
  for (;;) {
    int16_t count = 0, status = 0;
    line_.Com().ComRxCount(st.CommPort, count, status);
    if (status != 0) return;
    const int64_t now = clock_.MonotonicMs();
    if (count > 0 || line_.ReplyLength() > 0) {
      line_.FlushInput(0);
      quiet_end = now + kQuietMs;
    }
    if (now >= std::min(quiet_end, end_ms)) break;
    if (cancelable && st.CancelRequested) break;
    pump_.WaitEvents(std::min(quiet_end, end_ms));
  }
  line_.FlushInput(0);
}

bool Session::CarrierNow() {
  int16_t dcd = 0, ri = 0, dsr = 0, cts = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, status = 0;
  line_.Com().ComModemStatus(line_.state().CommPort, dcd, ri, dsr, cts, c1, c2, c3, c4, status);
  return status == 0 && dcd != 0;
}

void Session::HangUp(const HangUpTimes& times, bool cancelable) {
  ProgramState& st = line_.state();
  const int16_t port = st.CommPort;
  serial::ComService& com = line_.Com();
  line_.WatchCarrier(false);
  if (com.TxQueued(port) < 0 || !com.LineAlive()) {  // no port, or no line, to hang up
    call_up_ = false;
    return;
  }
  const int64_t end = clock_.MonotonicMs() + times.total_ms;
  // The call counts as up until the hang-up is through, so a stop request
  // in the middle of it starts one of its own. A Cancel leaves the call as
  // it may still be (the end of the call tries again); the bound does not.
  auto stopped = [&] {
    if (cancelable && st.CancelRequested) return true;
    if (clock_.MonotonicMs() < end) return false;
    call_up_ = false;
    return true;
  };
  const bool reported = com.CarrierReported(port);
  // Read while DTR is still up: without DCD this is what the modem said.
  const bool carrier = CarrierNow();
  int16_t status = 0;
  // What a failed upload left queued would reach the modem in command mode
  // and come back as its echo, filling the reply buffer before the
  // redial's "OK": both queues start empty.
  com.ComFlushTx(port, status);
  com.ComDropDTR(port, status);
  bool on_hook = !carrier;
  if (carrier) {
    const int64_t hold_end = std::min(clock_.MonotonicMs() + times.dtr_hold_ms, end);
    while (clock_.MonotonicMs() < hold_end && !(cancelable && st.CancelRequested)) {
      if (reported && !CarrierNow()) {
        on_hook = true;
        break;
      }
      pump_.WaitEvents(std::min(clock_.MonotonicMs() + kDcdLookMs, hold_end));
    }
  }
  com.ComFlushRx(port, status);
  line_.FlushInput(0);
  com.ComRaiseDTR(port, status);
  if (on_hook) {
    call_up_ = false;
    return;
  }
  if (stopped()) return;

  // Still on line, or not known: the escape needs silence on both sides of
  // "+++", and the modem's "OK" comes only after the second one.
  WaitSent(end);
  WaitMs(times.guard_ms, false, end, cancelable);
  if (stopped()) return;
  line_.FlushInput(0);
  line_.SendText("+++", 0);
  WaitSent(end);
  WaitMs(times.guard_ms + kEscapeAnswerMs, true, end, cancelable);
  if (cancelable && st.CancelRequested) return;
  // ATH0 goes out also without the "OK" (a modem that was in command mode
  // after all took "+++" for noise, and ATH0 does it no harm), and also
  // when the bound ran out meanwhile: the escape is of no use without it.
  line_.FlushInput(0);
  line_.SendText("ATH0", kTrue);
  WaitMs(kAth0AnswerMs, true, end, cancelable);
  line_.FlushInput(0);
  call_up_ = false;
}

void Session::HangUpBetweenAttempts() {
  const int64_t end = clock_.MonotonicMs() + kUserWaits.total_ms;
  HangUp(kUserWaits, true);
  WaitQuiet(end, true);
}

void Session::EndCall(bool stop_requested) {
  if (!call_up_) return;
  ProgramState& st = line_.state();
  if (stop_requested) {
    // The upload below never resumes: the program is ending, and the
    // modem's answers must reach the reply buffer.
    st.TransferActive = kFalse;
    HangUp(kStopping, false);
    return;
  }
  // The Cancel that ended the call must not cut its hang-up short as well;
  // one confirmed during the hang-up does.
  const int16_t cancelled = st.CancelRequested;
  st.CancelRequested = kFalse;
  HangUp(kUserWaits, true);
  if (cancelled) st.CancelRequested = cancelled;
}

}  // namespace orderkit::session
