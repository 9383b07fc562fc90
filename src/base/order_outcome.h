#pragma once
// What became of the order when a phase of the run ended with it. Each phase
// that can end the run (the modem search, the call) hands this back up; the
// shell turns it into the exit status and the service run's closing line.
#include <string>
#include <utility>

namespace orderkit {

enum class OrderEnd {
  kSent,     // the host has the order
  kPrinted,  // not sent: the order form was printed instead
  kNotSent,  // not sent: the user quit or cancelled
  kFault,    // not sent: something failed (a file, the port, the settings)
};

struct OrderOutcome {
  OrderEnd end = OrderEnd::kSent;
  // Why the order was not sent, in a few words ("the user chose Quit"); ""
  // when it was sent.
  std::string reason;

  // True when the order was sent.
  explicit operator bool() const { return end == OrderEnd::kSent; }

  static OrderOutcome Sent() { return {}; }
  static OrderOutcome Printed() {
    return {OrderEnd::kPrinted, "the order form was printed instead"};
  }
  static OrderOutcome NotSent(std::string why) { return {OrderEnd::kNotSent, std::move(why)}; }
  static OrderOutcome Fault(std::string why) { return {OrderEnd::kFault, std::move(why)}; }
};

}  // namespace orderkit
