#pragma once
// The exit status says what became of the order, so that a script can tell
// a sent order from a printed one, one the user gave up and a fault. The
// numbers are documented in orderkit(1) and stay as they are.
#include <array>
#include <string>
#include <vector>

#include "base/order_outcome.h"
#include "base/settings.h"

namespace orderkit {

inline constexpr int kExitSent = 0;     // sent (also: a question answered)
inline constexpr int kExitFault = 1;    // a fault; the order was not sent
inline constexpr int kExitUsage = 2;    // a command line we do not understand
inline constexpr int kExitPrinted = 3;  // not sent: the order form was printed instead
inline constexpr int kExitNotSent = 4;  // not sent: the user quit or cancelled
// A signal N ends the program with 128 + N, as a shell reports it.

int ExitStatus(const OrderOutcome& outcome);

// The service run's last line: "orderkit: order sent", or "orderkit: order
// not sent: " and the reason.
std::string ClosingLine(const OrderOutcome& outcome);

// What the way out writes on standard error once the terminal is back.
class ExitReport {
 public:
  virtual ~ExitReport() = default;
  virtual std::vector<std::string> Lines(const OrderOutcome& outcome) const = 0;
};

// The program's report: when the order was not sent, why each port was
// passed over ("orderkit: COM2 /dev/ttyS1: no such device"), and in the
// service run the closing line.
class RunReport final : public ExitReport {
 public:
  // `reasons` are those of the modem search, element 1 to 4 ("" for a port
  // that was used or not looked at); they are read when the run ends.
  RunReport(const PortSettings& ports, const std::array<std::string, 5>& reasons, bool service_run);
  // The service run's port would not open, and why.
  void PortAbsent(int port, const std::string& reason);
  std::vector<std::string> Lines(const OrderOutcome& outcome) const override;

 private:
  const PortSettings& ports_;
  const std::array<std::string, 5>& search_reasons_;
  std::array<std::string, 5> service_reasons_;
  bool service_run_;
};

}  // namespace orderkit
