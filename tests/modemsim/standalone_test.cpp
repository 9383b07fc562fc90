// build/modemsim as its own process, talked to over its pseudo-terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "modemsim/sim_fixture.h"

extern char** environ;

namespace orderkit::modemsim {
namespace {

using testing::ReadFile;
using testing::ReadUntil;
using testing::TempDir;
using testing::WriteAll;

// The simulator running with the given arguments; ended with SIGTERM.
class Simulator {
 public:
  explicit Simulator(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(ORDERKIT_BINARY_DIR) + "/modemsim");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    stdout_ = out[0];
    if (pid_ > 0) banner_ = ReadUntil(stdout_, "ready\n", 10000);
  }
  ~Simulator() {
    Stop();
    if (stdout_ >= 0) ::close(stdout_);
  }
  // SIGTERM and the exit code (-1 if it did not end within 5 s).
  int Stop() {
    if (pid_ <= 0) return exit_code_;
    ::kill(pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int st = 0;
    while (::waitpid(pid_, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    exit_code_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return exit_code_;
  }
  const std::string& banner() const { return banner_; }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  int exit_code_ = -1;
  std::string banner_;
};

int OpenRaw(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::cfsetspeed(&t, B2400);
  ::tcsetattr(fd, TCSANOW, &t);
  return fd;
}

// The words orderkit answers, the simulator answers the same way, with its
// own name: on standard output, status 0, and nothing is served.
TEST(Standalone, AnswersHelpAndVersionAsOrderkitDoes) {
  const std::string sim = std::string(ORDERKIT_BINARY_DIR) + "/modemsim";
  std::smatch m;
  const std::string lists = ReadFile(ORDERKIT_SOURCE_DIR "/CMakeLists.txt");
  ASSERT_TRUE(std::regex_search(lists, m, std::regex(R"(project\(orderkit VERSION ([0-9.]+))")));
  const std::string version = "modemsim " + m[1].str() + "\n";
  const struct {
    const char* word;
    std::string starts;
  } cases[] = {
      {"--version", version},
      {"--help", "Usage: modemsim [options]\n"},
      {"-h", "Usage: modemsim [options]\n"},
      {"--usage", "Usage: modemsim [options]\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    FILE* p = ::popen((sim + " " + c.word + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = ::pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.word << " " << status;
    EXPECT_EQ(out.rfind(c.starts, 0), 0u) << c.word << ":\n" << out;
    if (std::string(c.word) == "--version") {
      EXPECT_EQ(out, c.starts);
    }
  }
}

TEST(Standalone, AnswersAtOnItsLinkedTerminalAndCleansUp) {
  TempDir dir;
  const std::string link = dir / "dev/COM2";
  Simulator sim({"--port", "COM1=silent", "--link", "COM1=" + (dir / "dev/COM1"), "--link",
                 "COM2=" + link, "--inbox", dir / "inbox", "--log", dir / "sim.log"});
  ASSERT_NE(sim.banner().find("ready"), std::string::npos) << sim.banner();
  EXPECT_NE(sim.banner().find("COM2 /dev/pts/"), std::string::npos) << sim.banner();
  ASSERT_TRUE(std::filesystem::is_symlink(link));

  const int com2 = OpenRaw(link);
  ASSERT_GE(com2, 0);
  WriteAll(com2, "AT\r");
  EXPECT_NE(ReadUntil(com2, "OK\r\n", 5000).find("AT\r\r\nOK\r\n"), std::string::npos);
  ::close(com2);

  const int com1 = OpenRaw(dir / "dev/COM1");
  ASSERT_GE(com1, 0);
  WriteAll(com1, "AT\r");
  EXPECT_EQ(testing::ReadFor(com1, 300), "");
  ::close(com1);

  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "dev/COM1")));
  const std::string log = ReadFile(dir / "sim.log");
  EXPECT_NE(log.find("COM2 < AT"), std::string::npos) << log;
  EXPECT_NE(log.find("COM2 > OK"), std::string::npos) << log;
}

TEST(Standalone, FollowsTheSpeedTheProgramSets) {
  TempDir dir;
  const std::string link = dir / "COM4";
  Simulator sim(
      {"--port", "COM4=maxspeed=19200", "--link", "COM4=" + link, "--inbox", dir / "inbox"});
  ASSERT_NE(sim.banner().find("ready"), std::string::npos) << sim.banner();
  const int fd = OpenRaw(link);
  ASSERT_GE(fd, 0);
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfsetspeed(&t, B38400);
  ::tcsetattr(fd, TCSANOW, &t);
  WriteAll(fd, "AT\r");
  EXPECT_EQ(testing::ReadFor(fd, 300), "");
  ::cfsetspeed(&t, B19200);
  ::tcsetattr(fd, TCSANOW, &t);
  WriteAll(fd, "AT\r");
  EXPECT_NE(ReadUntil(fd, "OK", 5000).find("OK"), std::string::npos);
  ::close(fd);
}

TEST(Standalone, ClosingThePortMidCallHangsUp) {
  TempDir dir;
  const std::string link = dir / "COM2";
  Simulator sim({"--port", "COM2=dial-delay=0,prompt-delay=0", "--link", "COM2=" + link, "--inbox",
                 dir / "inbox"});
  ASSERT_NE(sim.banner().find("ready"), std::string::npos) << sim.banner();
  int fd = OpenRaw(link);
  ASSERT_GE(fd, 0);
  WriteAll(fd, "ATDT5551234\r");
  EXPECT_NE(ReadUntil(fd, "login:", 5000).find("CONNECT 28800"), std::string::npos);
  ::close(fd);
  // Reopened, the modem is back in command mode.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  fd = OpenRaw(link);
  ASSERT_GE(fd, 0);
  WriteAll(fd, "AT\r");
  EXPECT_NE(ReadUntil(fd, "OK", 5000).find("AT\r\r\nOK"), std::string::npos);
  ::close(fd);
  EXPECT_NE(ReadFile(dir / "inbox/host.log").find("hung up"), std::string::npos);
}

TEST(Standalone, UploadArrivesInTheInbox) {
  TempDir dir;
  const std::string link = dir / "COM2";
  Simulator sim({"--port", "COM2=dial-delay=0,comma-pause=0,prompt-delay=0,user=abc", "--link",
                 "COM2=" + link, "--inbox", dir / "inbox"});
  ASSERT_NE(sim.banner().find("ready"), std::string::npos) << sim.banner();
  const int fd = OpenRaw(link);
  ASSERT_GE(fd, 0);
  WriteAll(fd, "ATDT,18005551234\r");
  ASSERT_NE(ReadUntil(fd, "login:", 5000).find("login:"), std::string::npos);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%m/%d/%y|%H:%M:%S", &tm);
  WriteAll(fd, std::string("abc|ordfast|1.00|DOS|") + when + "|ATDT,18005551234||\n");
  ASSERT_NE(ReadUntil(fd, "edure.", 5000).find("edure."), std::string::npos);

  const std::string order = testing::SampleOrderBytes(20000);
  testing::WriteFile(dir / "TELVDLG.DAT", order);
  testing::SzSender sz(dir / "TELVDLG.DAT");
  ASSERT_TRUE(sz.started()) << "sz (lrzsz) is needed";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int rounds_after_exit = 0;  // sz's last bytes still have to go out
  while (rounds_after_exit < 20 && std::chrono::steady_clock::now() < end) {
    if (sz.Wait(0) >= 0) ++rounds_after_exit;
    pollfd fds[2] = {{sz.master(), POLLIN, 0}, {fd, POLLIN, 0}};
    ::poll(fds, 2, 10);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(sz.master(), buf, sizeof buf)) > 0) WriteAll(fd, std::string_view(buf, n));
    while ((n = ::read(fd, buf, sizeof buf)) > 0) WriteAll(sz.master(), std::string_view(buf, n));
  }
  EXPECT_EQ(sz.Wait(0), 0);
  // rz finishes on its own; the host logs it.
  const auto rz_end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (ReadFile(dir / "inbox/host.log").find("upload complete") == std::string::npos &&
         std::chrono::steady_clock::now() < rz_end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(ReadFile(dir / "inbox/host.log").find("upload complete, rz exit 0"), std::string::npos)
      << ReadFile(dir / "inbox/host.log");
  EXPECT_TRUE(ReadFile(dir / "inbox/call-001/TELVDLG.DAT") == order) << "the received file differs";
  ::close(fd);
}

TEST(Standalone, ReplacesAStaleLinkButNeverAFile) {
  TempDir dir;
  std::filesystem::create_symlink("/nonexistent/pts", dir / "COM2");
  {
    Simulator sim({"--link", "COM2=" + (dir / "COM2"), "--inbox", dir / "inbox"});
    ASSERT_NE(sim.banner().find("ready"), std::string::npos) << sim.banner();
    EXPECT_NE(std::filesystem::read_symlink(dir / "COM2").string().find("/dev/pts/"),
              std::string::npos);
  }
  testing::WriteFile(dir / "COM3", "precious");
  Simulator sim({"--link", "COM3=" + (dir / "COM3"), "--inbox", dir / "inbox"});
  EXPECT_EQ(sim.banner().find("ready"), std::string::npos) << sim.banner();
  EXPECT_EQ(sim.Stop(), 1);
  EXPECT_EQ(ReadFile(dir / "COM3"), "precious");
}

}  // namespace
}  // namespace orderkit::modemsim
