// Every call the real program ends is hung up, on a pseudo-terminal and on
// a raw TCP port, where the modem sees no DTR and the port tells no DCD.
// The simulated modem here also keeps the call when the port closes, as
// the modem behind such a port does: only the program's own "+++" and
// "ATH0" put it back in command mode, and the test then asks it "AT"
// itself. A host that hangs up right after CONNECT is heard from the
// modem's NO CARRIER: four quick attempts, not four minutes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/product_fixture.h"
#include "e2e/tmux_fixture.h"
#include "platform/unique_fd.h"
#include "support/wait_until.h"

namespace orderkit::e2e {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Sends "AT" CR on `fd` and reads up to five seconds for "OK".
bool AnswersOk(int fd, std::string& heard) {
  if (::write(fd, "AT\r", 3) != 3) return false;
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    heard.append(buf, static_cast<size_t>(n));
    if (heard.find("OK\r\n") != std::string::npos) return true;
  }
  return false;
}

class CallEnd : public DemoFolderTest {
 protected:
  ~CallEnd() override { StopSocketModem(); }

  // The simulator as a virtual modem on a loopback TCP port, COM2 there.
  void StartSocketModem(const std::string& scenario) {
    const std::string sim = (kBinaryDir / "modemsim").string();
    const std::string out = (dir_ / "socket.out").string();
    std::vector<std::string> args = {sim,
                                     "--port",
                                     "COM2=" + scenario,
                                     "--listen",
                                     "COM2=socket:127.0.0.1:0",
                                     "--inbox",
                                     (dir_ / "inbox").string(),
                                     "--log",
                                     (dir_ / "inbox.log").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ASSERT_EQ(posix_spawn(&socket_sim_, sim.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_TRUE(orderkit::testing::WaitUntil(
        [&] { return Slurp(out).find("ready") != std::string::npos; }, 5000, 25))
        << Slurp(out);
    const std::string text = Slurp(out);
    const size_t at = text.find("COM2 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << text;
    tcp_port_ = static_cast<uint16_t>(std::stoi(text.substr(at + 15)));
    std::string ini = Slurp(dir_ / "TELVANE.INI");
    const size_t com2 = ini.find("COM2=");
    ASSERT_NE(com2, std::string::npos);
    ini.replace(com2, ini.find_first_of("\r\n", com2) - com2,
                "COM2=socket://127.0.0.1:" + std::to_string(tcp_port_));
    Spit(dir_ / "TELVANE.INI", ini);
  }
  void StopSocketModem() {
    if (socket_sim_ > 0) {
      kill(socket_sim_, SIGTERM);
      waitpid(socket_sim_, nullptr, 0);
      socket_sim_ = 0;
    }
  }
  void StartModem(bool socket, const std::string& scenario) {
    if (socket) {
      StartSocketModem(scenario);
    } else {
      sim_.Start(dir_, scenario);
    }
  }
  std::string Log() const { return Slurp(dir_ / "inbox.log"); }

  // The modem's own "OK" to an "AT" from the test, on the port the program left.
  void ExpectCommandMode(bool socket) {
    platform::UniqueFd fd;
    if (socket) {
      fd.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(tcp_port_);
      // The simulator takes one caller at a time: the program's is gone.
      ASSERT_TRUE(orderkit::testing::WaitUntil(
          [&] { return ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0; }, 5000,
          50));
    } else {
      fd.Reset(::open((dir_ / "dev/COM2").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
      ASSERT_TRUE(fd.Valid());
      termios t{};
      ASSERT_EQ(::tcgetattr(fd.Get(), &t), 0);
      ::cfmakeraw(&t);
      ::cfsetspeed(&t, B2400);
      ASSERT_EQ(::tcsetattr(fd.Get(), TCSANOW, &t), 0);
    }
    std::string heard;
    EXPECT_TRUE(AnswersOk(fd.Get(), heard)) << "heard \"" << heard << "\"\n" << Log();
  }

  // The service run up to the closing message or the choice box.
  void StartServiceRun(TmuxSession& tmux) {
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.WaitFor("Alternate")) << tmux.ScreenText();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Telephone Setup", 20000)) << tmux.ScreenText();
    tmux.SendKeys("M-c");
  }

  pid_t socket_sim_ = 0;
  uint16_t tcp_port_ = 0;
};

class EveryPortKind : public CallEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(EveryPortKind, TheOrderSentIsHungUpBeforeTheClosingMessage) {
  const bool socket = GetParam();
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  ASSERT_NO_FATAL_FAILURE(StartModem(socket, "keep-call"));
  TmuxSession tmux(OrderkitCommand(" x"), 80, 25, dir_.string());
  ASSERT_NO_FATAL_FAILURE(StartServiceRun(tmux));
  ASSERT_TRUE(tmux.WaitFor("Thank you for ordering", 90000)) << tmux.ScreenText() << Log();
  // While the message waits for its OK, no call is up.
  EXPECT_NE(Log().find("hang-up: ATH0"), std::string::npos) << Log();
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
  EXPECT_EQ(Received(), kStoredOrder);
  ExpectCommandMode(socket);
}

// The host hangs up right after CONNECT, and the modem says NO CARRIER:
// four attempts and the box, in seconds; every one hung up.
TEST_P(EveryPortKind, AHostHangingUpAfterConnectFailsQuickly) {
  const bool socket = GetParam();
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  ASSERT_NO_FATAL_FAILURE(StartModem(socket, "keep-call,host=hangup"));
  TmuxSession tmux(OrderkitCommand(" x"), 80, 25, dir_.string());
  ASSERT_NO_FATAL_FAILURE(StartServiceRun(tmux));
  const auto start = Clock::now();
  ASSERT_TRUE(tmux.WaitFor("Order failed.", 120000)) << tmux.ScreenText() << Log();
  const double took = SecondsSince(start);
  std::cout << "host hanging up after CONNECT (" << (socket ? "socket" : "pty")
            << "): Order failed. after " << took << " s\n";
  EXPECT_LT(took, 60.0);
  size_t dials = 0;
  for (size_t at = Log().find("dial ATDT"); at != std::string::npos;
       at = Log().find("dial ATDT", at + 1)) {
    ++dials;
  }
  EXPECT_EQ(dials, 4u) << Log();
  tmux.SendKeys("Escape");  // Quit: not sent, nothing failed
  EXPECT_EQ(tmux.WaitForExit(), 4) << tmux.ScreenText();
  ExpectCommandMode(socket);
}

// Told to stop while the call is up (the host never prompts): the way out
// hangs up within its bound.
TEST_P(EveryPortKind, AStopRequestDuringTheCallHangsUp) {
  const bool socket = GetParam();
  Spit(dir_ / "TELVDLG.DAT", kStoredOrder);
  ASSERT_NO_FATAL_FAILURE(StartModem(socket, "keep-call,host=silent"));
  const fs::path pid_file = dir_ / "orderkit.pid";
  TmuxSession tmux(OrderkitCommandWithPid(pid_file, " x"), 80, 25, dir_.string());
  ASSERT_NO_FATAL_FAILURE(StartServiceRun(tmux));
  ASSERT_TRUE(orderkit::testing::WaitUntil(
      [&] { return Log().find("CONNECT") != std::string::npos; }, 30000, 50))
      << Log();
  const pid_t pid = ReadPid(pid_file);
  ASSERT_GT(pid, 0);
  const auto start = Clock::now();
  kill(pid, SIGTERM);
  EXPECT_EQ(tmux.WaitForExit(15000), 128 + SIGTERM) << tmux.ScreenText();
  const double took = SecondsSince(start);
  std::cout << "stop request during the call (" << (socket ? "socket" : "pty") << "): ended after "
            << took << " s\n";
  EXPECT_LT(took, 6.0);
  EXPECT_NE(Log().find("hang-up: ATH0"), std::string::npos) << Log();
  ExpectCommandMode(socket);
}

INSTANTIATE_TEST_SUITE_P(PtyAndSocket, EveryPortKind, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "socket" : "pty"; });

}  // namespace
}  // namespace orderkit::e2e
