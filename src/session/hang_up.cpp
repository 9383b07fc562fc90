// Hanging the modem up between two attempts of the order command. A modem
// that is still on line passes the redial's "AT" to the host instead of
// answering it. Dropping DTR hangs it up only where the line exists and is
// held low long enough; a pseudo-terminal or a raw TCP port carries no DTR
// at all, and a modem set to &D0 ignores it. So when "AT" still gets no
// "OK" afterwards, the modem is told the Hayes way: silence, "+++",
// silence, its "OK", then "ATH0".
#include "base/state.h"
#include "session/session.h"

namespace orderkit::session {

namespace {

// DTR low this long reaches a modem whatever its S25 (often 50 ms to 1 s).
constexpr int64_t kDtrHoldMs = 1200;
// The silence before and after "+++": above S12's usual 1 s.
constexpr int64_t kGuardMs = 1200;
// How long after the guard time the modem may take to say "OK".
constexpr int64_t kEscapeAnswerMs = 2000;
// The most a few queued bytes may take to leave before the guard starts.
constexpr int64_t kSentBoundMs = 3000;

const std::vector<std::string> kOk = {"OK"};

}  // namespace

bool Session::WaitMs(int64_t ms, bool until_ok) {
  const int64_t deadline = clock_.MonotonicMs() + ms;
  while (clock_.MonotonicMs() < deadline) {
    if (line_.state().CancelRequested) return false;
    if (until_ok && line_.ReplyContains("OK")) return true;
    pump_.WaitEvents(deadline);
  }
  return until_ok && line_.ReplyContains("OK");
}

void Session::WaitSent() {
  const int16_t port = line_.state().CommPort;
  const int64_t deadline = clock_.MonotonicMs() + kSentBoundMs;
  int32_t sent = 0;
  int16_t queued = 0, status = 0;
  for (;;) {
    line_.Com().ComTxCount(port, sent, queued, status);
    if (status != 0 || queued == 0 || !line_.Com().LineAlive()) return;
    if (clock_.MonotonicMs() >= deadline || line_.state().CancelRequested) return;
    // The serial service wakes the loop when the queue runs empty.
    pump_.WaitEvents(deadline);
  }
}

void Session::HangUpBetweenAttempts() {
  ProgramState& st = line_.state();
  const int16_t port = st.CommPort;
  int16_t status = 0;
  // What a failed upload left queued would reach the modem in command mode
  // and come back as its echo, filling the reply buffer before the
  // redial's "OK": both queues start empty.
  line_.Com().ComFlushTx(port, status);
  line_.Com().ComDropDTR(port, status);
  WaitMs(kDtrHoldMs, false);
  line_.Com().ComFlushRx(port, status);
  line_.FlushInput(0);
  line_.Com().ComRaiseDTR(port, status);
  if (st.CancelRequested) return;
  if (line_.SendAndWait("AT\r", kOk, 1, 2, 0) != 0) {
    line_.FlushInput(0);
    return;
  }
  if (st.CancelRequested) return;

  // Still on line: the escape needs silence on both sides of "+++", and the
  // modem's "OK" comes only after the second one.
  WaitSent();
  WaitMs(kGuardMs, false);
  if (st.CancelRequested) return;
  line_.FlushInput(0);
  line_.SendText("+++", 0);
  WaitSent();
  WaitMs(kGuardMs + kEscapeAnswerMs, true);
  if (st.CancelRequested) return;
  // ATH0 goes out also without the "OK": a modem that was in command mode
  // after all took "+++" for noise, and ATH0 does it no harm.
  line_.FlushInput(0);
  line_.SendAndWait("ATH0\r", kOk, 1, 3, 1);
  line_.FlushInput(0);
}

}  // namespace orderkit::session
