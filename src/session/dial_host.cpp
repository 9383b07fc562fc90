#include "base/state.h"
#include "session/dial_string.h"
#include "session/session.h"

namespace orderkit::session {

bool Session::DialHost(const CommandFields& f) {
  ProgramState& st = line_.state();
  const int16_t wait = static_cast<int16_t>(DialWaitSeconds(f[kFieldDialWait]));
  int attempts = DialAttemptCount(f[kFieldDialAttempts]);
  static const std::vector<std::string> kOk = {"OK"};
  static const std::vector<std::string> kCodes(kResultCodes, kResultCodes + kResultCodeCount);

  while (attempts > 0) {
    if (line_.SendAndWait("AT\r", kOk, 1, 3, 2) == 0) {
      if (!st.CancelRequested && st.DebugMode) Message("No OK back from AT");
      return false;
    }
    line_.FlushInput(1);
    const std::string& init = f[kFieldInitString];
    if (line_.SendAndWait(init + "\r", kOk, 1, 10, 2) == 0) {
      if (!st.CancelRequested && st.DebugMode) Message("No OK back from " + init);
      return false;
    }
    line_.FlushInput(1);
    Status(f[kFieldProgress], "");
    st.OffHook = kTrue;
    // From the dial on, a call may be up: connecting when a Cancel or the
    // wait ends it, connected on CONNECT. A result that says why it failed
    // leaves the modem in command mode.
    call_up_ = true;
    const int16_t result =
        line_.SendAndWait(f[kFieldDialString] + "\r", kCodes, kResultCodeCount, wait, 1);
    if (st.CancelRequested) return false;
    if (result == kConnect) return true;
    if (result != 0) call_up_ = false;
    if (result == kNoDialtone) return false;
    line_.FlushInput(1);
    --attempts;
  }
  return false;
}

}  // namespace orderkit::session
