#pragma once
// A session on the simulator rig with recording hooks.
#include <string>
#include <vector>

#include "modem/sim_rig.h"
#include "session/command_file.h"
#include "session/session.h"
#include "support/scripted_answers.h"
#include "support/settings_file.h"

namespace orderkit::session::testing {

using orderkit::testing::SimRig;

struct CallRig : SimRig {
  CallRig() {
    state.WaitShown = kTrue;
    hooks.show_telephone_setup = [this] { ++setups; };
    hooks.slide_show_step = [this](const std::string& s) { slides.push_back(s); };
    hooks.message = [this](const std::string& m) { messages.push_back(m); };
    hooks.ask_retry_print_quit = [this](const std::string& text) -> int16_t {
      asked.push_back(text);
      return answers.Next();
    };
    hooks.print_order_form = [this] {
      ++prints;
      return print_result;
    };
    hooks.exit_program = [this] { ++exits; };
    hooks.status_shown = [this](const std::string& s) { statuses.push_back(s); };
  }

  // Builds the session once the ports are added; opens CommPort like the
  // modem search leaves it.
  Session& Open(int16_t port) {
    Start();
    line->OpenModemPort(port);
    session = std::make_unique<Session>(*line, clock, pump, hooks, LoadSettings());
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

  SessionHooks hooks;
  Settings settings;
  std::unique_ptr<Session> session;
  int setups = 0, prints = 0, exits = 0;
  bool print_result = false;
  // Quit once the script runs out.
  orderkit::testing::ScriptedAnswers<int16_t> answers{2};
  std::vector<std::string> slides, messages, asked, statuses;
};

}  // namespace orderkit::session::testing
