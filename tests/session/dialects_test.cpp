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

modem::DiagnosticsHooks QuietDiagnosticsHooks(std::vector<std::string>& messages) {
  modem::DiagnosticsHooks h;
  h.set_wait_tag = [](const std::string&) {};
  h.show_wait_window = [] {};
  h.slide_show_step = [](const std::string&) {};
  h.refresh_mouse = [] {};
  h.message = [&messages](const std::string& m) { messages.push_back(m); };
  h.ask_retry_print_quit = [&messages](const std::string& m) -> int16_t {
    messages.push_back(m);
    return 2;
  };
  h.print_order_form = [] { return false; };
  h.port_note = [](int) { return std::string(); };
  return h;
}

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
      std::vector<std::string> diag_messages;
      modem::Diagnostics diagnostics(*rig.line, QuietDiagnosticsHooks(diag_messages));
      ASSERT_TRUE(diagnostics.ModemDiagnostics()) << what;
      EXPECT_TRUE(diag_messages.empty()) << what << ": " << diag_messages[0];
      EXPECT_EQ(rig.state.CommPort, 1) << what;

      const double start = rig.Seconds();
      Session s(*rig.line, rig.clock, rig.pump, rig.hooks, rig.LoadSettings());
      const bool sent = static_cast<bool>(s.PlaceOrderCall());
      const bool connects = kNoConnect.count(name) == 0;
      EXPECT_EQ(sent, connects) << what;
      if (connects) {
        EXPECT_TRUE(rig.messages.empty()) << what << ": " << rig.messages[0];
        EXPECT_EQ(rig.sim.Port(1)->Status().upload_exit_code, 0) << what;
      } else {
        EXPECT_EQ(rig.messages, std::vector<std::string>{"Call failed"}) << what;
        ASSERT_EQ(rig.asked.size(), 1u) << what;
        EXPECT_EQ(rig.asked[0].substr(0, 13), "Order failed.") << what;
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
