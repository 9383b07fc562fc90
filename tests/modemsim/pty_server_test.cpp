// The simulator's port server in this process: what it opens for a port
// (a pseudo-terminal, a listening socket, a caller's connection) it gives
// back when the port is refused or shut down, and a TCP port takes one
// caller at a time.
#include "tools/modemsim/pty_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modemsim/sim_fixture.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"
#include "support/open_fds.h"
#include "support/wait_until.h"
#include "tools/modemsim/inbox.h"
#include "tools/modemsim/scenario.h"

namespace orderkit::modemsim {
namespace {

using orderkit::testing::OpenFds;
using testing::ReadFor;
using testing::ReadUntil;
using testing::TempDir;
using testing::WriteAll;

// A caller on the loopback address; invalid when the connect failed.
platform::UniqueFd Call(uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd.Valid() || ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return {};
  }
  return fd;
}

// True when the far end closed the connection within `ms` (bytes before
// the end are skipped).
bool HungUpWithin(int fd, int ms) {
  return orderkit::testing::WaitUntil(
      [fd] {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) return false;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        return n == 0 || (n < 0 && errno == ECONNRESET);
      },
      ms);
}

class PtyServerTest : public ::testing::Test {
 protected:
  platform::SystemClock clock_;
  TempDir dir_{"ok_ptyserver"};
  Inbox inbox_{dir_.File("inbox"), clock_};
  Scenario scenario_;
};

TEST_F(PtyServerTest, ARefusedLinkKeepsTheFileAndNoTerminalStaysOpen) {
  dir_.Write("COM3", "precious");
  const auto before = OpenFds();
  PtyServer server(clock_, inbox_, nullptr);
  std::string error;
  EXPECT_FALSE(server.AddPort("COM3", scenario_, dir_ / "COM3", error));
  EXPECT_NE(error.find("is not a symbolic link"), std::string::npos) << error;
  EXPECT_EQ(OpenFds(), before) << "the refused port's terminal is still open";
  EXPECT_EQ(dir_.Read("COM3"), "precious");
  EXPECT_EQ(server.SlavePath("COM3"), "");
}

TEST_F(PtyServerTest, ShutdownGivesBackEveryTerminalAndSocket) {
  const auto before = OpenFds();
  PtyServer server(clock_, inbox_, nullptr);
  std::string error;
  ASSERT_TRUE(server.AddPort("COM2", scenario_, dir_ / "COM2", error)) << error;
  ASSERT_TRUE(server.AddTcpPort("NET", scenario_, "127.0.0.1", 0, error)) << error;
  EXPECT_EQ(OpenFds().size(), before.size() + 2) << "one terminal and one listening socket";
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "COM2"));
  server.Shutdown();
  EXPECT_EQ(OpenFds(), before);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir_ / "COM2")));
}

TEST_F(PtyServerTest, ATcpPortTakesOneCallerAtATime) {
  const auto before = OpenFds();
  {
    PtyServer server(clock_, inbox_, nullptr);
    std::string error;
    ASSERT_TRUE(server.AddTcpPort("NET", scenario_, "127.0.0.1", 0, error)) << error;
    const std::string where = server.SlavePath("NET");
    const uint16_t port = static_cast<uint16_t>(std::stoi(where.substr(where.rfind(':') + 1)));
    int stop[2];
    ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    std::thread serving([&] { server.Serve(stop[0]); });

    const platform::UniqueFd first = Call(port);
    ASSERT_TRUE(first.Valid());
    WriteAll(first.Get(), "AT\r");
    EXPECT_NE(ReadUntil(first.Get(), "OK", 5000).find("OK"), std::string::npos);
    const platform::UniqueFd second = Call(port);
    ASSERT_TRUE(second.Valid());
    EXPECT_TRUE(HungUpWithin(second.Get(), 5000)) << "a second caller was taken on";
    WriteAll(first.Get(), "AT\r");
    EXPECT_NE(ReadUntil(first.Get(), "OK", 5000).find("OK"), std::string::npos)
        << "the first caller lost the modem";

    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    serving.join();
    ::close(stop[0]);
    ::close(stop[1]);
  }
  EXPECT_EQ(OpenFds(), before);
}

// On line the modem passes "AT" to a host that refused the log-in and
// keeps the line; a program on a pseudo-terminal or a TCP port, which has
// no DTR to drop, hangs it up the Hayes way in real time: a second of
// silence, "+++", OK only after another second, ATH0, and the next dial
// is a new call.
TEST_F(PtyServerTest, TheEscapeHangsUpAModemStillOnLineOverAPtyAndOverTcp) {
  for (const bool tcp : {false, true}) {
    const char* kind = tcp ? "tcp" : "pty";
    std::mutex mu;
    std::vector<std::string> log;
    auto count = [&](const std::string& text) {
      std::lock_guard<std::mutex> lock(mu);
      return std::count_if(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    PtyServer server(clock_, inbox_, [&](const std::string& line) {
      std::lock_guard<std::mutex> lock(mu);
      log.push_back(line);
    });
    Scenario s;
    std::string error;
    ASSERT_TRUE(ParseScenario("dial-delay=0,prompt-delay=0,host=reject", s, error)) << error;
    platform::UniqueFd line;
    if (tcp) {
      ASSERT_TRUE(server.AddTcpPort("COM2", s, "127.0.0.1", 0, error)) << error;
      const std::string where = server.SlavePath("COM2");
      line = Call(static_cast<uint16_t>(std::stoi(where.substr(where.rfind(':') + 1))));
    } else {
      ASSERT_TRUE(server.AddPort("COM2", s, "", error)) << error;
      line.Reset(::open(server.SlavePath("COM2").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
      termios t{};
      ::tcgetattr(line.Get(), &t);
      ::cfmakeraw(&t);
      ::cfsetspeed(&t, B2400);
      ::tcsetattr(line.Get(), TCSANOW, &t);
    }
    ASSERT_TRUE(line.Valid()) << kind;
    int stop[2];
    ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    std::thread serving([&] { server.Serve(stop[0]); });
    const int fd = line.Get();

    WriteAll(fd, "ATDT5551234\r");
    EXPECT_NE(ReadUntil(fd, "login:", 5000).find("CONNECT"), std::string::npos) << kind;
    WriteAll(fd, "abc|ordfast|1.00|DOS|01/01/96|00:00:00|ATDT5551234||\n");
    EXPECT_NE(ReadUntil(fd, "incorrect", 5000).find("Login incorrect"), std::string::npos) << kind;
    WriteAll(fd, "AT\r");
    EXPECT_EQ(ReadFor(fd, 1200).find("OK"), std::string::npos) << kind << ": AT answered on line";
    const auto escape_at = std::chrono::steady_clock::now();
    WriteAll(fd, "+++");
    EXPECT_NE(ReadUntil(fd, "OK", 3000).find("OK"), std::string::npos) << kind;
    EXPECT_GE(std::chrono::steady_clock::now() - escape_at, std::chrono::milliseconds(990)) << kind;
    WriteAll(fd, "ATH0\r");
    EXPECT_NE(ReadUntil(fd, "OK", 3000).find("OK"), std::string::npos) << kind;
    WriteAll(fd, "ATDT5551234\r");
    EXPECT_NE(ReadUntil(fd, "CONNECT", 5000).find("CONNECT"), std::string::npos) << kind;
    EXPECT_EQ(count("COM2 dial ATDT5551234"), 2) << kind;
    EXPECT_EQ(count("COM2 hang-up: ATH0"), 1) << kind;

    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    serving.join();
    ::close(stop[0]);
    ::close(stop[1]);
  }
}

}  // namespace
}  // namespace orderkit::modemsim
