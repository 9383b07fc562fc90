#include "modem/diagnostics.h"

#include "shell/numbers.h"

namespace orderkit::modem {

namespace {
constexpr char kCr = '\r';
}

const std::array<ProbeStep, 10>& ProbeSteps() {
  static const std::array<ProbeStep, 10> steps = {{
      {"AT&F", "Looking for modem...", "Looking for modem on ", true, {"OK"}, 3, 2},
      {"AT&F", "Resetting modem...", "Resetting modem on ", true, {"OK"}, 3, 2},
      {"ATX4", "", "", false, {"OK"}, 3, 2},
      {"", "", "", false, {}, 0, 0},
      {"ATX4", "", "", false, {"OK"}, 3, 2},
      {"ATDT",
       "Checking phone line...",
       "Checking phone line on ",
       true,
       {"BUSY", "NO DIALTONE", "NO CARRIER", "VOICE"},
       7,
       1},
      {"AT", "", "", false, {"OK"}, 3, 2},
      {"ATZ", "", "", false, {"OK"}, 3, 2},
      {"ATI3", "Examining manufacturer info...", "Examining manufacturer info...", false, {"OK"},
       3, 2},
      {"AT&F", "Checking data rate...", "Checking data rate on ", true, {"OK"}, 3, 2},
  }};
  return steps;
}

std::string PortName(int port) { return "Com" + std::to_string(port); }

std::string ProbeStatusText(int step, int port, bool debug) {
  if (step < 0 || step >= static_cast<int>(ProbeSteps().size())) return "";
  const ProbeStep& s = ProbeSteps()[step];
  if (!debug) return s.status;
  std::string text = s.debug_status;
  if (s.debug_names_port) text += PortName(port);
  return text;
}

std::string PortListText(const std::array<int16_t, 5>& p) {
  return "Port 1: " + FormatNumber(p[1]) + kCr + "     2: " + FormatNumber(p[2]) + kCr +
         "     3: " + FormatNumber(p[3]) + kCr + "     4: " + FormatNumber(p[4]) + kCr;
}

std::string DiagnosticsFailureText(bool cancelled, bool no_line_found) {
  std::string t;
  if (cancelled) {
    t = "Modem diagnostics has been cancelled.";
  } else if (no_line_found) {
    t = std::string("Modem Diagnostics Failed. Reason:   ") + kCr +
        "NO DIALTONE - Check your phone line!";
  } else {
    t = std::string("Modem Diagnostics Failed. Reason:   ") + kCr +
        "No modem was found on this computer." + kCr + "If you have a modem, make sure" + kCr +
        "it is ready for communications.";
  }
  return t + kCr + kCr + "Choose 'Retry' to try again,    " + kCr +
         "'Print' to print the order form," + kCr + "              or                " + kCr +
         "'Quit' to exit.                 ";
}

}  // namespace orderkit::modem
