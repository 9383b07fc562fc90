#include "shell/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/numbers.h"
#include "base/profile.h"
#include "base/program_files.h"
#include "base/state.h"
#include "base/text.h"
#include "platform/cleanup.h"
#include "platform/file_system.h"
#include "platform/files.h"

namespace orderkit {

namespace {

RunEnd EndsHere(OrderOutcome outcome) { return {std::move(outcome), false}; }

// Ends without a modem when the search found none: printed, or not sent.
std::optional<RunEnd> NormalRun(Phases& phases, ProgramState& s, platform::FileSystem& files) {
  (void)files.Remove(kCommandFile);  // none there is the usual case
  s.OrderSaved = 0;                  // the order form counts its saves here
  for (;;) {
    const order::OrderFormEnd form = phases.ShowOrderForm();
    phases.UnloadOrderForm();
    if (form == order::OrderFormEnd::kCancelled) {
      phases.ClearScreen();
      return EndsHere(OrderOutcome::NotSent("the order form was cancelled"));
    }
    if (form == order::OrderFormEnd::kSaved) break;
  }
  // The order form stored the order and its date as one record.
  const modem::SearchResult search = phases.ModemDiagnostics();
  s.ModemReady = search ? kTrue : kFalse;
  if (!search) return RunEnd{search.outcome, true};
  return std::nullopt;
}

std::optional<RunEnd> ServiceRun(Phases& phases, ProgramState& s, const CallSettings& call,
                                 const std::string& order_file, platform::FileReader& files) {
  phases.PlainMessage("Alternate");
  s.TraceMode = kTrue;
  phases.ShowTraceWindow();
  s.WaitShown = kTrue;
  s.ModemReady = kTrue;
  if (!call.comm_port) {
    phases.PlainMessage("No COMM PORT...can't fake it");
    return EndsHere(OrderOutcome::Fault("no COMM PORT in section Modem of TELVANE.INI"));
  }
  const std::string& port_text = *call.comm_port;
  const int port = port_text.size() >= 4 ? LeadingInt(port_text.substr(3)) : 0;
  if (port < 1 || port > 4) {
    phases.PlainMessage("invalid port");
    return EndsHere(OrderOutcome::Fault("COMM PORT is " + port_text + ", not COM1 to COM4"));
  }
  // Nothing to send is said before the port is opened and a call dialed.
  if (const std::string why = NoStoredOrder(order_file, files); !why.empty()) {
    phases.PlainMessage("There is no order to send: " + why + ".");
    return EndsHere(OrderOutcome::Fault(why));
  }
  if (!phases.OpenModemPort(port)) {
    phases.PlainMessage("Open Failed");
    return EndsHere(OrderOutcome::Fault("COM" + std::to_string(port) + " would not open"));
  }
  return std::nullopt;
}

}  // namespace

std::string ClosingMessage(const ProductSettings& product) {
  const auto& lines = product.congrats;
  return lines[0] + "\r\r" + lines[1] + "\r\r" + lines[2];
}

std::string NoStoredOrder(const std::string& order_file) {
  platform::DiskFiles disk;
  return NoStoredOrder(order_file, disk);
}

std::string NoStoredOrder(const std::string& order_file, platform::FileReader& files) {
  std::string text;
  if (const platform::Outcome read = files.ReadFile(order_file, text); !read) {
    if (read.error == ENOENT) return std::string(kOrderFile) + " is not in this folder";
    return std::string(kOrderFile) + " could not be read";
  }
  if (AllBlank(text)) return std::string(kOrderFile) + " is empty";
  // Section ORDER with at least one entry, as the order form stores it.
  bool in_order = false;
  for (size_t at = 0; at < text.size();) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(at, eol - at);
    at = eol + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '[') {
      in_order = line.size() >= 2 && EqualNoCase(line.substr(1, line.size() - 2), "ORDER");
    } else if (in_order && line.find('=') != std::string::npos) {
      return "";
    }
  }
  return std::string(kOrderFile) + " holds no order (no section ORDER)";
}

RunEnd RunProgram(const std::string& command_line, Phases& phases, ProgramState& state,
                  const Settings& settings, const std::string& order_file) {
  platform::DiskFiles disk;
  return RunProgram(command_line, phases, state, settings, order_file, disk);
}

RunEnd RunProgram(const std::string& command_line, Phases& phases, ProgramState& state,
                  const Settings& settings, const std::string& order_file,
                  platform::FileSystem& files) {
  phases.ClearScreen();
  const std::optional<RunEnd> early =
      AllBlank(command_line) ? NormalRun(phases, state, files)
                             : ServiceRun(phases, state, settings.call, order_file, files);
  if (early && !early->exit_program) return *early;
  phases.MouseResetAndShow();
  if (early) return *early;
  OrderOutcome outcome = phases.PlaceOrderCall();
  if (outcome) phases.MessageBox(ClosingMessage(settings.product));
  return {std::move(outcome), true};
}

void ProgramExit::RunExitSteps() {
  if (exiting_) return;
  exiting_ = true;
  steps_.StopTimer();
  steps_.CloseModemPort();
  static_cast<void>(platform::RemoveFile(kCommandFile));
  steps_.RestoreTerminal();
  exiting_ = false;
}

void ProgramExit::Report(const OrderOutcome& outcome) const {
  if (!report_) return;
  for (const std::string& line : report_->Lines(outcome))
    std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void ProgramExit::ExitProgram(const OrderOutcome& outcome) {
  RunExitSteps();
  platform::RunCleanup();
  std::fflush(nullptr);
  Report(outcome);
  std::_Exit(ExitStatus(outcome));
}

void ProgramExit::ExitOnSignal(int sig) {
  if (exiting_) return;
  RunExitSteps();
  platform::RunCleanup();
  std::fflush(nullptr);
  Report(OrderOutcome::NotSent("ended by signal " + std::to_string(sig)));
  std::_Exit(128 + sig);
}

void ProgramExit::ExitWithMessage(const OrderOutcome& outcome, const std::string& message) {
  if (exiting_) return;
  RunExitSteps();
  platform::RunCleanup();
  std::fflush(nullptr);
  std::fprintf(stderr, "%s\n", message.c_str());
  Report(outcome);
  std::fflush(stderr);
  std::_Exit(ExitStatus(outcome));
}

}  // namespace orderkit
