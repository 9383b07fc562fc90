/*
 * Turns the end of an order into an exit status, a closing sentence and report lines. A RunReport
 * collects port failures through PortAbsent during the run, and Lines reads them afterwards.
 */
#include "shell/exit_status.h"

namespace orderkit {

int ExitStatus(const OrderOutcome& outcome) {
  switch (outcome.end) {
    case OrderEnd::kSent:
      return kExitSent;
    case OrderEnd::kPrinted:
      return kExitPrinted;
    case OrderEnd::kNotSent:
      return kExitNotSent;
    case OrderEnd::kFault:
      break;
  }
  // kFault and any value outside the enum land here, so an unexpected end never passes for a sent
  // order.
  return kExitFault;
}

std::string ClosingLine(const OrderOutcome& outcome) {
  if (outcome) return "orderkit: order sent";
  return "orderkit: order not sent: " + outcome.reason;
}

// Ports and search reasons are held by reference: both must outlive the report, and reasons filled
// in after construction still show.
RunReport::RunReport(const PortSettings& ports, const std::array<std::string, 5>& reasons,
                     bool service_run)
    : ports_(ports), search_reasons_(reasons), service_run_(service_run) {}

void RunReport::PortAbsent(int port, const std::string& reason) {
  // Ports index the array directly, leaving element 0 unused; other numbers are dropped, keeping
  // the write in bounds.
  if (port >= 1 && port <= 4) service_reasons_[port] = reason;
}

std::vector<std::string> RunReport::Lines(const OrderOutcome& outcome) const {
  std::vector<std::string> lines;
  if (!outcome) {
    for (int port = 1; port <= 4; ++port) {
      const std::string& why = service_run_ ? service_reasons_[port] : search_reasons_[port];
      const std::string device = ports_.Device(port);
      if (why.empty() || device.empty()) continue;
      lines.push_back("orderkit: COM" + std::to_string(port) + " " + device + ": " + why);
    }
  }
  if (service_run_) lines.push_back(ClosingLine(outcome));
  return lines;
}

}  // namespace orderkit
