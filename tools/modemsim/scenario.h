#pragma once
// What one simulated port does: whether a modem is there, how it answers a
// dial, and how the ordering host behind it behaves. A scenario is written
// as a comma-separated list of words and key=value pairs, the same on the
// simulator's command line and in tests, e.g. "busy=2,dial-delay=500" or
// "nodialtone" or "host=reject,user=abc". README.md lists every word.
#include <cstdint>
#include <string>
#include <string_view>

namespace orderkit::modemsim {

// The result of a dial command that carries a number.
enum class DialOutcome {
  kConnect,
  kNoCarrier,
  kNoDialtone,
  kBusy,
  kVoice,
  kError,
  kSilent,
  kText,  // the scenario's own result text (NO ANSWER, DELAYED, BLACKLISTED ...)
};

// What the host does once the modem is connected.
enum class HostBehaviour {
  kAccept,  // "login:", checks the record, "...procedure." and the upload
  kB0100,   // as kAccept, but no acceptance text: the receiver's start header says "B0100"
  kSilent,  // keeps the line but never prompts
  kReject,  // prompts, then answers every record with "Login incorrect"
  kHangup,  // hangs up as soon as the call is connected
  kOk,      // never prompts; answers every line it hears with "OK", as a host that mimics a modem
};

struct Scenario {
  bool modem_present = true;  // false: a port with nothing on it, silent, DSR and CTS off
  DialOutcome dial = DialOutcome::kConnect;
  int busy_first = 0;                // dials answered BUSY before `dial` applies
  int32_t connect_speed = 28800;     // shown after CONNECT
  int32_t max_speed = 0;             // the modem hears nothing above this line speed (0: any)
  int64_t dial_delay_ms = 3000;      // from a dial with a number to its result
  int64_t comma_pause_ms = -1;       // per "," in the number; -1: S8 seconds (2 s)
  int64_t dialtone_delay_ms = 2000;  // a dial without a number, and NO DIALTONE
  int64_t drop_after_bytes = -1;     // carrier lost after this many bytes from the program online
  HostBehaviour host = HostBehaviour::kAccept;
  std::string user;                // the log-in name the host wants (empty: any)
  int64_t drop_upload_bytes = -1;  // the host hangs up after this many upload bytes
  int64_t prompt_delay_ms = 500;   // from CONNECT to "login:"
  int64_t clock_skew_s = 600;      // record date and time this close to the host's (-1: no check)
  int reject_calls = 0;            // the first N calls refuse every record, as kReject
  bool dtr_ignored = false;        // the modem never sees DTR (a pty, a raw TCP port, &D0)
  bool looped_lines = false;       // the port has no modem lines: DCD and DSR follow DTR
  bool keep_call = false;          // closing the port does not hang the modem up
  int s25 = 5;                     // factory S25: DTR must stay low this many hundredths
  std::string connect_text;        // the verbose CONNECT line ("" : "CONNECT" and the speed)
  std::string pre_connect;         // lines before CONNECT, separated by "|" ("CARRIER 28800|...")
  std::string dial_text;           // the result of a dial, with kText
  int ringing = 0;                 // "RINGING" lines before a dial's result
  bool numberless_silent = false;  // "ATDT" without a number gets no answer at all
};

// The personalities: names for scenarios that answer as real modem families
// do, in the words their AT command references give, e.g. "usr-arq"
// (CONNECT 14400/ARQ) or "rockwell-reports" (CARRIER, PROTOCOL and
// COMPRESSION lines before CONNECT). The scenario word "personality=NAME"
// applies one; the list is for tests that go over all of them.
struct Personality {
  const char* name;
  const char* words;
};
const Personality* Personalities(size_t& count);

// Parses a scenario text over the defaults. On failure returns false and
// says which word was wrong in `error`; `out` is then unspecified.
bool ParseScenario(std::string_view text, Scenario& out, std::string& error);

// The scenario as text that ParseScenario reads back to the same values.
std::string FormatScenario(const Scenario& s);

}  // namespace orderkit::modemsim
