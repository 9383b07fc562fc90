// The modem search and the order call over every modem personality of the
// simulator: each ends as the words it hears say, a success where a
// CONNECT comes, "Call failed" and the choice box otherwise, never a hang
// and never a wrong success; the call's end leaves the modem in command mode.
#include <gtest/gtest.h>

#include <set>

#include "modem/diagnostics.h"
#include "session/call_fixture.h"

namespace orderkit::session {
namespace {

using testing::CallRig;

constexpr char kSettings[] =
    "[ORDERKIT]\r\nPhone_number=8005551234\r\nLogin1=abc\r\n[Modem]\r\nDial Type=1\r\n";
constexpr char kOrder[] = "[ORDER]\r\nName=Ann Example\r\n";

// The personalities whose dial gets no CONNECT.
const std::set<std::string> kNoConnect = {"no-answer", "delayed", "blacklisted"};

TEST(Personalities, DiagnosticsAndTheCallEndAsTheirWordsSay) {
  size_t count = 0;
  const modemsim::Personality* all = modemsim::Personalities(count);
  ASSERT_GE(count, 10u);
  for (size_t i = 0; i < count; ++i) {
    const std::string name = all[i].name;
    for (const char* kind : {"", "pty,"}) {
      const std::string what = std::string(kind) + name;
      CallRig rig;
      rig.dir.Write("TELVANE.INI", kSettings);
      rig.dir.Write("TELVDLG.DAT", kOrder);
      rig.Add(1, std::string(kind) + "user=abc,personality=" + name);
      rig.Start();
      orderkit::testing::RecordingCallScreen diag;  // Quit at any box
      const orderkit::testing::RecordingPortNotes notes;
      modem::Diagnostics diagnostics(*rig.line, diag, notes);
      ASSERT_TRUE(diagnostics.ModemDiagnostics()) << what;
      EXPECT_TRUE(diag.messages.empty()) << what << ": " << diag.messages[0];
      EXPECT_TRUE(diag.asked.empty()) << what << ": " << diag.asked[0];
      EXPECT_EQ(rig.state.CommPort, 1) << what;

      const double start = rig.Seconds();
      Session s(*rig.line, rig.clock, rig.pump, rig.screen, rig.setup, rig.LoadSettings());
      const bool sent = static_cast<bool>(s.PlaceOrderCall());
      const bool connects = kNoConnect.count(name) == 0;
      EXPECT_EQ(sent, connects) << what;
      if (connects) {
        EXPECT_TRUE(rig.screen.messages.empty()) << what << ": " << rig.screen.messages[0];
        EXPECT_EQ(rig.sim.Port(1)->Status().upload_exit_code, 0) << what;
      } else {
        EXPECT_EQ(rig.screen.messages, std::vector<std::string>{"Call failed"}) << what;
        ASSERT_EQ(rig.screen.asked.size(), 1u) << what;
        EXPECT_EQ(rig.screen.asked[0].substr(0, 13), "Order failed.") << what;
        EXPECT_EQ(rig.TraceCount(1, "dial ATDT,18005551234"), 6) << what;
      }
      // Three attempts of two dials of 35 s at the most.
      EXPECT_LT(rig.Seconds() - start, 260.0) << what;
      EXPECT_FALSE(rig.sim.Port(1)->Status().online) << what;
    }
  }
}

}  // namespace
}  // namespace orderkit::session
