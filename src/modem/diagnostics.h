#pragma once
// Finding the modem: which of COM1 to COM4 exist, which has a modem that
// answers, and whether it has a phone line. On success the modem's port is
// left open at 2400 bit/s for the order call.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orderkit::modem {

// One step of the probe: the command (sent with CR), the status text shown
// before it (none when empty; in debug mode the port name is appended when
// `debug_names_port`), the replies looked for, seconds per send and resends.
struct ProbeStep {
  const char* command;
  const char* status;
  const char* debug_status;
  bool debug_names_port;
  std::vector<std::string> replies;
  int16_t seconds;
  int16_t retries;
};

// Steps 0 to 9 of the probe; step 3 is not used.
const std::array<ProbeStep, 10>& ProbeSteps();
inline constexpr int kUnusedProbeStep = 3;
inline constexpr int kDialTestStep = 5;
inline constexpr int kDataRateStep = 9;

// Speed codes tried after the probe, in order, until one fails.
inline constexpr std::array<int16_t, 5> kSpeedTestCodes = {9600, 19200, -384, -576, -1152};

// "Com" and the port number, e.g. "Com2".
std::string PortName(int port);
// The status text of a probe step; "" when the step shows none.
std::string ProbeStatusText(int step, int port, bool debug);

// The port list shown in debug mode.
std::string PortListText(const std::array<int16_t, 5>& port_present);

// The message of the Retry/Print/Quit box after a failed search.
std::string DiagnosticsFailureText(bool cancelled, bool no_line_found);

}  // namespace orderkit::modem
