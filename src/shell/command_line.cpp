#include "shell/command_line.h"

#include <cstdio>
#include <cstring>

#include "shell/exit_status.h"

namespace orderkit {

std::string UsageText() {
  return "Usage: orderkit\n"
         "       orderkit WORD\n"
         "       orderkit --help | -h | --usage | --version\n"
         "\n"
         "ORDERKIT takes a customer's order in a full-screen form, finds a Hayes modem\n"
         "on COM1 to COM4, dials the ordering host and uploads the order with ZMODEM;\n"
         "when no call works it prints the order form instead. It works in the current\n"
         "folder, which must hold TELVANE.INI.\n"
         "\n"
         "  orderkit             the normal run: the order form, the modem search and\n"
         "                       the call that sends the order\n"
         "  orderkit x           the service run (any other command line): sends the\n"
         "                       order already stored in TELVDLG.DAT through the port\n"
         "                       named by COMM PORT in section Modem, tracing the modem\n"
         "                       dialogue into MODEM.DMP\n"
         "  --help, -h, --usage  show this text\n"
         "  --version            show the version\n"
         "\n"
         "The manual: orderkit(1), shown by \"man orderkit\".\n";
}

std::string VersionText() { return std::string("orderkit ") + ORDERKIT_VERSION + "\n"; }

std::string InformationRequested(int argc, const char* const* argv) {
  if (argc != 2) return {};
  const char* word = argv[1];
  for (const char* usage : {"--help", "-h", "--usage"})
    if (std::strcmp(word, usage) == 0) return UsageText();
  if (std::strcmp(word, "--version") == 0) return VersionText();
  return {};
}

std::string UnknownOption(int argc, const char* const* argv) {
  if (argc != 2 || argv[1][0] != '-' || !InformationRequested(argc, argv).empty()) return {};
  return std::string("orderkit: unknown option '") + argv[1] + "' (see orderkit --help)\n";
}

std::optional<int> AnswerInformationRequest(int argc, const char* const* argv) {
  if (const std::string refused = UnknownOption(argc, argv); !refused.empty()) {
    std::fputs(refused.c_str(), stderr);
    return kExitUsage;
  }
  const std::string text = InformationRequested(argc, argv);
  if (text.empty()) return std::nullopt;
  const bool written = std::fputs(text.c_str(), stdout) >= 0;
  return written && std::fflush(stdout) == 0 ? kExitSent : kExitFault;
}

}  // namespace orderkit
