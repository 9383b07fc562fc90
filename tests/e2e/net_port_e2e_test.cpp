// The order road over network serial ports: COM2 is a modem behind ser2net
// (RFC 2217, in front of the simulator's pseudo-terminal) or the
// simulator's own TCP listener (a virtual modem). Everything stays on the
// loopback address, with servers the test starts itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"
#include "support/net_peers.h"
#include "support/tls_peers.h"
#include "support/wait_until.h"

namespace orderkit::e2e {
namespace {

// A process of the test's own, its output in a file.
class Process {
 public:
  ~Process() { Stop(); }
  bool Start(std::vector<std::string> args, const fs::path& out) {
    out_ = out;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }
  std::string Output() const { return Slurp(out_); }
  bool OutputHas(const std::string& text, int timeout_ms = 5000) const {
    return orderkit::testing::WaitUntil([&] { return Output().find(text) != std::string::npos; },
                                        timeout_ms, 25);
  }

 private:
  pid_t pid_ = 0;
  fs::path out_;
};

// A TCP relay between the program and a server that keeps every byte it
// carries, both ways: what someone on the network would see.
class RecordingRelay {
 public:
  explicit RecordingRelay(uint16_t to) : to_(to) {
    listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_.Get(), 8);
    socklen_t len = sizeof a;
    ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~RecordingRelay() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return port_; }
  std::string Recorded() const {
    std::lock_guard<std::mutex> lock(mu_);
    return recorded_;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd l{listener_.Get(), POLLIN, 0};
      if (::poll(&l, 1, 50) <= 0) continue;
      platform::UniqueFd in(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      platform::UniqueFd out(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(to_);
      if (::connect(out.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) continue;
      Pump(in.Get(), out.Get());
    }
  }
  // One connection at a time, as the program makes them.
  void Pump(int a, int b) {
    char buf[16384];
    while (!stop_) {
      pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!fds[i].revents) continue;
        const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        {
          std::lock_guard<std::mutex> lock(mu_);
          recorded_.append(buf, static_cast<size_t>(n));
        }
        if (::send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
      }
    }
  }

  uint16_t to_, port_ = 0;
  platform::UniqueFd listener_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::string recorded_;
  std::thread thread_;
};

class NetPortRoad : public DemoFolderTest {
 protected:
  // Certificates for the TLS server, made in the folder: see TestPki.
  serial::testing::TestPki& Pki() {
    if (!pki_) {
      pki_ = std::make_unique<serial::testing::TestPki>(dir_ / "pki");
      std::string error;
      EXPECT_TRUE(pki_->Make(error)) << error;
    }
    return *pki_;
  }
  // The ssl layer of ser2net's accepter with the server certificate `cert`.
  std::string SslLayer(const std::string& cert = "server") {
    return "ssl(key=" + Pki().File(cert + ".key") + ",cert=" + Pki().File(cert + ".crt") + "),";
  }

  // The simulator on a pseudo-terminal at dev/sim-COM2, ser2net in front
  // of it on a loopback port, and COM2 pointing there; `ssl` puts TLS
  // under the Telnet layer.
  void StartSer2net(const std::string& scenario, bool rfc2217 = true, const std::string& ssl = "") {
    StartSim({"--port", "COM2=" + scenario, "--link", "COM2=" + (dir_ / "dev/sim-COM2").string()});
    // 9600 until the program sets the line, so its 2400 is a change.
    std::string error;
    ASSERT_TRUE(ser2net_.Start(
        dir_,
        "  accepter: " + std::string(rfc2217 ? "telnet(rfc2217)" : "telnet") + "," + ssl +
            "tcp,127.0.0.1,@PORT@\n"
            "  connector: serialdev," +
            (dir_ / "dev/sim-COM2").string() +
            ",9600n81,local\n"
            "  options:\n"
            "    kickolduser: true\n",
        error))
        << error;
    const uint16_t port = ser2net_.port();
    ser2net_port_ = port;
    url_ = std::string(ssl.empty() ? "rfc2217" : "rfc2217+tls") +
           "://127.0.0.1:" + std::to_string(port);
    PointCom2At(url_);
  }

  // The simulator's TCP listener, and COM2 pointing there; over TLS with
  // the server certificate when `tls`.
  void StartVirtualModem(const std::string& scenario, bool tls = false) {
    std::vector<std::string> args = {
        "--port", "COM2=" + scenario, "--listen",
        std::string("COM2=") + (tls ? "tls" : "socket") + ":127.0.0.1:0"};
    if (tls) {
      args.insert(args.end(),
                  {"--tls-cert", Pki().File("server.crt"), "--tls-key", Pki().File("server.key")});
    }
    StartSim(args);
    const std::string out = sim_.Output();
    const size_t at = out.find("COM2 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string port = out.substr(at + 15, out.find('\n', at) - at - 15);
    url_ = std::string(tls ? "socket+tls" : "socket") + "://127.0.0.1:" + port;
    PointCom2At(url_);
  }

  void StartSim(std::vector<std::string> args) {
    args.insert(args.begin(), (kBinaryDir / "modemsim").string());
    args.insert(args.end(),
                {"--inbox", (dir_ / "inbox").string(), "--log", (dir_ / "inbox.log").string()});
    ASSERT_TRUE(sim_.Start(args, dir_ / "modemsim.out"));
    ASSERT_TRUE(sim_.OutputHas("ready")) << sim_.Output();
  }

  void PointCom2At(const std::string& value) {
    std::string ini = Slurp(dir_ / "TELVANE.INI");
    const size_t at = ini.find("COM2=");
    ASSERT_NE(at, std::string::npos);
    const size_t end = ini.find_first_of("\r\n", at);
    ini.replace(at, end - at, "COM2=" + value);
    Spit(dir_ / "TELVANE.INI", ini);
  }

  std::string SimLog() const { return Slurp(dir_ / "inbox.log"); }

  // The service run of the stored order up to its end; the closing
  // message must come within `thanks_ms`.
  void CallWithTheStoredOrder(int thanks_ms) {
    Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
    TmuxSession tmux(OrderkitCommand(" x"), 80, 25, dir_.string());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitFor("Alternate")) << tmux.ScreenText();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Telephone Setup", 20000)) << tmux.ScreenText();
    tmux.SendKeys("M-c");
    ASSERT_TRUE(tmux.WaitFor("Thank you for ordering", thanks_ms)) << tmux.ScreenText() << SimLog();
    tmux.SendKeys("Enter");
    EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
  }

  void ServiceRun() {
    ASSERT_NO_FATAL_FAILURE(CallWithTheStoredOrder(60000));
    EXPECT_EQ(Received(), kStoredOrder);
    const std::string dump = Slurp(dir_ / "MODEM.DMP");
    for (const char* text : {"S> ATDT", "R> ", "CONNECT", "login:"}) {
      EXPECT_NE(dump.find(text), std::string::npos) << text << " in " << dump;
    }
  }

  // The service run against a host that refuses the first call's log-in
  // and keeps the line: the program must hang the modem up itself (a
  // pseudo-terminal and a raw TCP port carry no DTR: "+++" and "ATH0"),
  // dial again and send the order in the second call. The refused log-in
  // takes the program's own minute of waiting for the acceptance.
  void RefusedLogInThenTheOrderOnTheSecondCall() {
    ASSERT_NO_FATAL_FAILURE(CallWithTheStoredOrder(150000));
    const std::string log = SimLog();
    auto count = [&log](const std::string& text) {
      int n = 0;
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("COM2 dial ATDT"), 2) << log;
    // Once before the redial, once when the order was sent.
    EXPECT_EQ(count("COM2 escape: command mode"), 2) << log;
    EXPECT_EQ(count("COM2 hang-up: ATH0"), 2) << log;
    const std::string host_log = Slurp(dir_ / "inbox" / "host.log");
    EXPECT_NE(host_log.find("call-001 record 1"), std::string::npos) << host_log;
    EXPECT_NE(host_log.find("rejected (scenario)"), std::string::npos) << host_log;
    const fs::path second = dir_ / "inbox" / "call-002";
    ASSERT_TRUE(fs::exists(second)) << log;
    std::string got = "<empty>";
    for (const auto& entry : fs::directory_iterator(second)) got = Slurp(entry.path());
    EXPECT_EQ(got, kStoredOrder);
  }

  // The service run of the stored order, which cannot open COM2: "Open
  // Failed" and status 1.
  // The pane is wide enough for the lines on standard error; `after_`
  // keeps it as the program left it.
  void ServiceRunEndsInOpenFailed() {
    Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
    TmuxSession tmux(OrderkitCommand(" x"), 200, 25, dir_.string());
    ASSERT_TRUE(tmux.WaitFor("Alternate")) << tmux.ScreenText();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Open Failed", 10000)) << tmux.ScreenText();
    tmux.SendKeys("Enter");
    EXPECT_EQ(tmux.WaitForExit(), 1) << tmux.ScreenText();
    after_ = tmux.ScreenText();
    EXPECT_NE(after_.find("orderkit: order not sent: COM2 would not open"), std::string::npos)
        << after_;
  }

  // The normal run with no usable port: after the search the user chooses
  // Quit; `after_` keeps the pane. With `none_opens` no port opened at all:
  // "No modem found" comes first.
  void NormalRunQuitsWithoutAModem(bool none_opens) {
    TmuxSession tmux(OrderkitCommand(), 200, 30, dir_.string());
    ASSERT_NO_FATAL_FAILURE(TypeOrderAndPressOrder(tmux));
    if (none_opens) {
      ASSERT_TRUE(tmux.WaitFor("No modem found in this computer", 60000)) << tmux.ScreenText();
      tmux.SendKeys("Enter");
    }
    ASSERT_TRUE(tmux.WaitFor("Modem Diagnostics Failed", 120000)) << tmux.ScreenText();
    ASSERT_TRUE(tmux.WaitFor("Quit", 1000)) << tmux.ScreenText();
    tmux.SendKeys("Escape");  // Quit
    EXPECT_EQ(tmux.WaitForExit(), 4) << tmux.ScreenText();
    after_ = tmux.ScreenText();
  }

  // The normal run: the order typed, the speed test (each speed must reach
  // the device), the upload.
  void NormalRun() {
    TmuxSession tmux(OrderkitCommand(), 80, 25, dir_.string());
    ASSERT_NO_FATAL_FAILURE(TypeOrderAndPressOrder(tmux));
    ASSERT_TRUE(tmux.WaitFor("Telephone Setup", 90000)) << tmux.ScreenText() << SimLog();
    tmux.SendKeys("M-c");
    ASSERT_TRUE(tmux.WaitFor("Thank you for ordering", 60000)) << tmux.ScreenText() << SimLog();
    tmux.SendKeys("Enter");
    EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
    const std::string order = Slurp(dir_ / "TELVDLG.DAT");
    EXPECT_NE(order.find("203=Hopper\r\n"), std::string::npos) << order;
    EXPECT_EQ(Received(), order);
    // The pseudo-terminal's own speed, as the simulator reads it, followed
    // the speed test and came back to 2400.
    const std::string log = SimLog();
    size_t at = 0;
    for (const char* speed : {"9600", "19200", "38400", "57600", "115200", "2400"}) {
      at = log.find(std::string("COM2 speed ") + speed, at);
      ASSERT_NE(at, std::string::npos) << speed << " in " << log;
    }
  }

  Process sim_;
  serial::testing::Ser2net ser2net_;
  std::string url_;
  std::string after_;
  uint16_t ser2net_port_ = 0;
  std::unique_ptr<serial::testing::TestPki> pki_;
};

// A refused log-in over the simulator's pseudo-terminal and over its raw
// TCP listener: the second call carries the order.
TEST_F(NetPortRoad, RefusedLogInIsRedialledOverAPseudoTerminal) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--port", "COM2=reject=1,dial-delay=200,prompt-delay=100",
                                    "--link", "COM2=" + (dir_ / "dev/COM2").string()}));
  ASSERT_NO_FATAL_FAILURE(RefusedLogInThenTheOrderOnTheSecondCall());
}

TEST_F(NetPortRoad, RefusedLogInIsRedialledOverRawTcp) {
  ASSERT_NO_FATAL_FAILURE(StartVirtualModem("reject=1,dial-delay=200,prompt-delay=100"));
  ASSERT_NO_FATAL_FAILURE(RefusedLogInThenTheOrderOnTheSecondCall());
}

TEST_F(NetPortRoad, ServiceRunThroughSer2net) {
  ASSERT_NO_FATAL_FAILURE(StartSer2net("ok"));
  ASSERT_NO_FATAL_FAILURE(ServiceRun());
  // The port's 2400 reached the device behind the server.
  EXPECT_NE(SimLog().find("COM2 speed 2400"), std::string::npos) << SimLog();
}

// ser2net in front of the simulator's pseudo-terminal reports no modem
// lines: the host that hangs up right after CONNECT is heard from the
// modem's NO CARRIER, and the call fails in four quick attempts.
TEST_F(NetPortRoad, AHostHangingUpAfterConnectFailsQuicklyThroughSer2net) {
  ASSERT_NO_FATAL_FAILURE(StartSer2net("keep-call,host=hangup"));
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  TmuxSession tmux(OrderkitCommand(" x"), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.WaitFor("Alternate")) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Telephone Setup", 20000)) << tmux.ScreenText();
  tmux.SendKeys("M-c");
  ASSERT_TRUE(tmux.WaitFor("Order failed.", 60000)) << tmux.ScreenText() << SimLog();
  const std::string log = SimLog();
  int dials = 0;
  for (size_t at = log.find("COM2 dial ATDT"); at != std::string::npos;
       at = log.find("COM2 dial ATDT", at + 1)) {
    ++dials;
  }
  EXPECT_EQ(dials, 4) << log;
  tmux.SendKeys("Escape");  // Quit: not sent, nothing failed
  EXPECT_EQ(tmux.WaitForExit(), 4) << tmux.ScreenText();
}

TEST_F(NetPortRoad, NormalRunThroughSer2netSetsEverySpeedOfTheSpeedTest) {
  ASSERT_NO_FATAL_FAILURE(StartSer2net("ok"));
  ASSERT_NO_FATAL_FAILURE(NormalRun());
}

TEST_F(NetPortRoad, NormalRunThroughSer2netOverTls) {
  ASSERT_NO_FATAL_FAILURE(StartSer2net("ok", true, SslLayer()));
  ASSERT_NO_FATAL_FAILURE(SetPortsKey("TLS CA File", Pki().File("ca.crt")));
  ASSERT_NO_FATAL_FAILURE(NormalRun());
}

TEST_F(NetPortRoad, ServiceRunThroughSer2netOverTlsShowsTheNetworkNoOrderField) {
  ASSERT_NO_FATAL_FAILURE(StartSer2net("ok", true, SslLayer()));
  RecordingRelay relay(ser2net_port_);
  url_ = "rfc2217+tls://127.0.0.1:" + std::to_string(relay.port());
  ASSERT_NO_FATAL_FAILURE(PointCom2At(url_));
  ASSERT_NO_FATAL_FAILURE(SetPortsKey("TLS CA File", Pki().File("ca.crt")));
  ASSERT_NO_FATAL_FAILURE(ServiceRun());
  EXPECT_NE(SimLog().find("COM2 speed 2400"), std::string::npos) << SimLog();
  const std::string wire = relay.Recorded();
  EXPECT_GT(wire.size(), kStoredOrder.size());
  EXPECT_NE(wire.find("\x17\x03\x03"), std::string::npos) << "TLS application records";
  for (const char* field : {"Lovelace", "Analytical", "London", "0201234567", "4111 1111",
                            "4111111111111111", "[ORDER]", "ATDT", "login"}) {
    EXPECT_EQ(wire.find(field), std::string::npos) << field << " crossed the network readable";
  }
  const std::string dump = Slurp(dir_ / "MODEM.DMP");
  EXPECT_EQ(dump.find("not encrypted"), std::string::npos) << dump;
}

TEST_F(NetPortRoad, AnUntrustedTlsServerIsAnAbsentPortNamedInTheTrace) {
  ASSERT_NO_FATAL_FAILURE(StartSer2net("ok", true, SslLayer("rogue")));
  ASSERT_NO_FATAL_FAILURE(SetPortsKey("TLS CA File", Pki().File("ca.crt")));
  ASSERT_NO_FATAL_FAILURE(ServiceRunEndsInOpenFailed());
  const std::string dump = Slurp(dir_ / "MODEM.DMP");
  const std::string note =
      "N> Com2 " + url_ + ": certificate verify failed: unable to get local issuer certificate";
  EXPECT_NE(dump.find(note), std::string::npos) << dump;
  EXPECT_EQ(dump.find("BEGIN"), std::string::npos) << "no certificate in the trace";
  EXPECT_NE(Received(), kStoredOrder);
  EXPECT_NE(after_.find("orderkit: COM2 " + url_ +
                        ": certificate verify failed: unable to get local issuer certificate"),
            std::string::npos)
      << after_;
}

// The same server met by the normal run: no port is usable, and after the
// user's Quit the reason of each port is on standard error.
TEST_F(NetPortRoad, AnUntrustedTlsServerIsNamedOnStandardErrorAfterQuit) {
  ASSERT_NO_FATAL_FAILURE(StartSer2net("ok", true, SslLayer("rogue")));
  ASSERT_NO_FATAL_FAILURE(SetPortsKey("TLS CA File", Pki().File("ca.crt")));
  ASSERT_NO_FATAL_FAILURE(NormalRunQuitsWithoutAModem(/*none_opens=*/true));
  const std::string line = "orderkit: COM2 " + url_ +
                           ": certificate verify failed: unable to get local issuer certificate";
  EXPECT_NE(after_.find(line), std::string::npos) << after_;
  EXPECT_NE(after_.find("orderkit: COM1 dev/COM1: no such device"), std::string::npos) << after_;
  EXPECT_EQ(after_.find("BEGIN"), std::string::npos) << "no certificate on standard error";
}

// socket:// aimed at a TLS port: the server hangs up at our first bytes.
// The port is passed over with a reason that says what to write instead.
TEST_F(NetPortRoad, APlainSocketToATlsPortIsPassedOverWithAReason) {
  ASSERT_NO_FATAL_FAILURE(StartVirtualModem("ok", /*tls=*/true));
  const std::string plain = "socket://" + url_.substr(std::string("socket+tls://").size());
  ASSERT_NO_FATAL_FAILURE(PointCom2At(plain));
  ASSERT_NO_FATAL_FAILURE(NormalRunQuitsWithoutAModem(/*none_opens=*/false));
  EXPECT_NE(after_.find("orderkit: COM2 " + plain + ": "), std::string::npos) << after_;
  EXPECT_NE(after_.find("socket+tls://"), std::string::npos) << after_;
}

TEST_F(NetPortRoad, ServiceRunOverRawTcpToTheVirtualModem) {
  ASSERT_NO_FATAL_FAILURE(StartVirtualModem("ok"));
  ASSERT_NO_FATAL_FAILURE(ServiceRun());
  EXPECT_NE(SimLog().find("COM2 port closed by the program"), std::string::npos) << SimLog();
}

TEST_F(NetPortRoad, ServiceRunOverTlsToTheVirtualModem) {
  ASSERT_NO_FATAL_FAILURE(StartVirtualModem("ok", /*tls=*/true));
  ASSERT_NO_FATAL_FAILURE(SetPortsKey("TLS CA File", Pki().File("ca.crt")));
  ASSERT_NO_FATAL_FAILURE(ServiceRun());
  EXPECT_NE(SimLog().find("COM2 port closed by the program"), std::string::npos) << SimLog();
}

TEST_F(NetPortRoad, AServerWithoutTheComPortOptionIsAnAbsentPortNamedInTheTrace) {
  ASSERT_NO_FATAL_FAILURE(StartSer2net("ok", /*rfc2217=*/false));
  ASSERT_NO_FATAL_FAILURE(ServiceRunEndsInOpenFailed());
  const std::string dump = Slurp(dir_ / "MODEM.DMP");
  EXPECT_NE(dump.find("N> Com2 " + url_ + ": the server refused the COM port option"),
            std::string::npos)
      << dump;
  EXPECT_NE(after_.find("orderkit: COM2 " + url_ + ": the server refused the COM port option"),
            std::string::npos)
      << after_;
}

// A serial server of our own with a modem that connects, then loses its
// carrier (a NOTIFY-MODEMSTATE with CD off) before the host says "login:":
// the program notices through the server's modem lines, hangs up by
// dropping DTR at the server, and dials again.
TEST_F(NetPortRoad, CarrierLostAtTheServerIsAHangUpWithDtrDroppedBeforeTheRedial) {
  using serial::testing::FakeComPortServer;
  FakeComPortServer server(FakeComPortServer::Mode::kLines, [](const std::string& line) {
    if (line.rfind("ATD", 0) == 0) {
      return "\r\nCONNECT 28800\r\n" + FakeComPortServer::ModemStateWire(0xB0);  // CD DSR CTS
    }
    return std::string("\r\nOK\r\n");
  });
  PointCom2At(server.Url());
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  const fs::path pid_file = dir_ / "orderkit.pid";
  TmuxSession tmux(OrderkitCommandWithPid(pid_file, " x"), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.WaitFor("Alternate")) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Telephone Setup", 20000)) << tmux.ScreenText();
  tmux.SendKeys("M-c");
  auto dials = [&] {
    int n = 0;
    for (const std::string& e : server.Timeline()) n += e.rfind("line ATD", 0) == 0;
    return n;
  };
  // On line: the trace has the CONNECT; then the carrier goes.
  ASSERT_TRUE(orderkit::testing::WaitUntil(
      [&] { return Slurp(dir_ / "MODEM.DMP").find("CONNECT 28800") != std::string::npos; }, 30000,
      50))
      << Slurp(dir_ / "MODEM.DMP");
  server.SendModemState(0x30);  // DSR and CTS, no CD
  // The login wait (6 s) notices the carrier gone and the call redials;
  // without the notification it would wait ten times as long.
  ASSERT_TRUE(orderkit::testing::WaitUntil([&] { return dials() >= 2; }, 30000, 50))
      << Slurp(dir_ / "MODEM.DMP");
  std::vector<std::string> between;
  int seen = 0;
  for (const std::string& e : server.Timeline()) {
    if (e.rfind("line ATD", 0) == 0) ++seen;
    if (seen == 1 && e.rfind("DTR", 0) == 0) between.push_back(e);
  }
  EXPECT_EQ(between, (std::vector<std::string>{"DTR off", "DTR on"}));
  const pid_t pid = ReadPid(pid_file);
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(tmux.WaitForExit(), 128 + SIGTERM) << tmux.ScreenText();
}

}  // namespace
}  // namespace orderkit::e2e
