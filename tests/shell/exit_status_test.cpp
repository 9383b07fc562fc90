/*
 * Pins what a finished run tells its caller: the exit number for each outcome, and the report
 * lines built from the configured ports, the search's reasons and whether it is the service run.
 */
#include "shell/exit_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orderkit {
namespace {

// The numbers are released: a script depends on each of them.
TEST(ExitStatus, EachEndHasItsOwnStableNumber) {
  EXPECT_EQ(ExitStatus(OrderOutcome::Sent()), 0);
  EXPECT_EQ(ExitStatus(OrderOutcome::Fault("x")), 1);
  EXPECT_EQ(ExitStatus(OrderOutcome::Printed()), 3);
  EXPECT_EQ(ExitStatus(OrderOutcome::NotSent("x")), 4);
  // Checked as a constant, since it comes from no outcome above.
  EXPECT_EQ(kExitUsage, 2);
}

TEST(RunReport, PortReasonsWhenNotSentAndTheClosingLineInTheServiceRun) {
  PortSettings ports;
  ports.com = {"dev/COM1", "rfc2217+tls://host:7001", "", "dev/COM4"};
  // Indexed by port number with entry 0 unused, while the device list starts at COM1: entry 1
  // belongs to "dev/COM1", and the "x" in entry 3 to the empty COM3.
  std::array<std::string, 5> search = {"", "no such device", "certificate verify failed", "x", ""};
  const RunReport normal(ports, search, false);
  // COM3 has no device configured: nothing to say about it.
  EXPECT_EQ(normal.Lines(OrderOutcome::NotSent("the user chose Quit")),
            (std::vector<std::string>{
                "orderkit: COM1 dev/COM1: no such device",
                "orderkit: COM2 rfc2217+tls://host:7001: certificate verify failed"}));
  EXPECT_EQ(normal.Lines(OrderOutcome::Sent()), std::vector<std::string>{});

  RunReport service(ports, search, true);
  // In the service run this reason is reported for COM4, and the search's reasons for COM1 and
  // COM2 stay out.
  service.PortAbsent(4, "locked by process 77");
  EXPECT_EQ(service.Lines(OrderOutcome::Fault("COM4 would not open")),
            (std::vector<std::string>{"orderkit: COM4 dev/COM4: locked by process 77",
                                      "orderkit: order not sent: COM4 would not open"}));
  EXPECT_EQ(service.Lines(OrderOutcome::Sent()), std::vector<std::string>{"orderkit: order sent"});
}

}  // namespace
}  // namespace orderkit
