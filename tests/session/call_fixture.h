#pragma once
// A session on the simulator rig with a recording screen and telephone setup.
#include <string>
#include <vector>

#include "modem/sim_rig.h"
#include "session/command_file.h"
#include "session/session.h"
#include "support/recording_call_screen.h"
#include "support/settings_file.h"

namespace orderkit::session::testing {

using orderkit::testing::SimRig;

struct CallRig : SimRig {
  CallRig() { state.WaitShown = kTrue; }

  // Builds the session once the ports are added; opens CommPort like the
  // modem search leaves it.
  Session& Open(int16_t port, SessionFiles files = {}) {
    Start();
    line->SetWaitDisplay(&screen);
    line->OpenModemPort(port);
    session = std::make_unique<Session>(*line, clock, pump, screen, setup, LoadSettings(),
                                        std::move(files));
    return *session;
  }
  // TELVANE.INI as the test wrote it, read as the program reads it at start.
  const Settings& LoadSettings() {
    settings = orderkit::testing::SettingsOfFile();
    return settings;
  }

  // The order command's fields, with the given dial string and init string.
  static CommandFields OrderFields(const std::string& dial = "ATDT,18005551234",
                                   const std::string& init = "AT&FX4L3",
                                   const std::string& login = "abc") {
    OrderCallSettings s{"Telvane Host", dial, init, login, "", dirname() + "/TELVDLG.DAT"};
    return SplitCommandLine(BuildOrderCommandLine(s));
  }
  // The first fifteen fields joined back into one command line.
  static std::string CommandLine(const CommandFields& f) {
    std::string line = f[0];
    for (int i = 1; i < 15; ++i) line += "|" + f[i];
    return line;
  }
  static std::string dirname() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? buf : ".";
  }

  orderkit::testing::RecordingCallScreen screen;
  orderkit::testing::RecordingTelephoneSetup setup;
  Settings settings;
  std::unique_ptr<Session> session;
};

// Quit after a failed call: the call hands back the outcome the program
// then ends with.
inline bool EndsTheProgramForQuit(const OrderOutcome& outcome) {
  return outcome.end == OrderEnd::kNotSent &&
         outcome.reason == "the user chose Quit after the call failed";
}

}  // namespace orderkit::session::testing
