// The real program on a real pseudo-terminal whose far end goes away in
// the middle of a call: the simulated modem is killed while it dials (its
// pty closes, its link is left dangling). ORDERKIT must say the call
// failed promptly, come to its Retry/Print/Quit box, sit there without using the CPU, and a
// Retry once a modem is back on the same name must send the order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux_fixture.h"

extern char** environ;

namespace orderkit::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = ORDERKIT_SOURCE_DIR;
const fs::path kBinary = ORDERKIT_BINARY_DIR;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char kStoredOrder[] =
    "[ORDER]\r\n201=Ada\r\n203=Lovelace\r\n215=London\r\n1213=4111 1111 1111 1111\r\n"
    "1214=11\r\n1215=2031\r\n1256=Visa\r\n\r\r\n[SYSTEM]\r\nVersion=1.0\r\n";

// Seconds of CPU a process has used (user + system), from /proc.
double CpuSecondsOf(pid_t pid) {
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream in(stat.substr(paren + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class ModemGone : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orderkit-gone-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const auto& entry : fs::directory_iterator(kSource / "demo"))
      fs::copy_file(entry.path(), dir_ / entry.path().filename());
    fs::create_directories(dir_ / "dev");
  }
  void TearDown() override {
    Stop(SIGTERM);
    fs::remove_all(dir_);
  }
  void Start(const std::string& scenario, const std::string& inbox) {
    const std::string sim = (kBinary / "modemsim").string();
    const std::string out = (dir_ / (inbox + ".out")).string();
    std::vector<std::string> args = {sim,
                                     "--port",
                                     "COM2=" + scenario,
                                     "--link",
                                     "COM2=" + (dir_ / "dev/COM2").string(),
                                     "--inbox",
                                     (dir_ / inbox).string(),
                                     "--log",
                                     (dir_ / (inbox + ".log")).string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ASSERT_EQ(posix_spawn(&sim_, sim.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 200; ++i) {
      if (ReadAll(out).find("ready") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    FAIL() << "the simulator did not start: " << ReadAll(out);
  }
  void Stop(int sig) {
    if (sim_ > 0) {
      kill(sim_, sig);
      waitpid(sim_, nullptr, 0);
      sim_ = 0;
    }
  }
  bool LogHas(const std::string& inbox, const std::string& text, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
      if (ReadAll(dir_ / (inbox + ".log")).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  fs::path dir_;
  pid_t sim_ = 0;
};

TEST_F(ModemGone, KilledWhileDialingEndsInTheBoxAndRetrySendsOnTheNewModem) {
  std::ofstream(dir_ / "TELVDLG.DAT", std::ios::binary) << kStoredOrder;
  Start("ok,dial-delay=60000", "inbox1");
  const std::string pid_file = (dir_ / "orderkit.pid").string();
  const std::string run = "echo $$ > " + ShellQuote(pid_file) + "; exec " +
                          ShellQuote((kBinary / "orderkit").string()) + " x";
  TmuxSession tmux("sh -c " + ShellQuote(run), 80, 25, dir_.string());
  ASSERT_TRUE(tmux.WaitFor("Alternate")) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Telephone Setup", 20000)) << tmux.ScreenText();
  tmux.SendKeys("M-c");
  ASSERT_TRUE(LogHas("inbox1", "dial ATDT", 10000)) << ReadAll(dir_ / "inbox1.log");
  const pid_t pid = static_cast<pid_t>(std::stol(ReadAll(pid_file)));

  // The modem goes away without a word: its pty closes, its name dangles.
  const auto gone = std::chrono::steady_clock::now();
  Stop(SIGKILL);
  ASSERT_TRUE(tmux.WaitFor("Call failed", 20000)) << tmux.ScreenText();
  const auto told = std::chrono::steady_clock::now();
  // The dial alone would have waited 35 s, twice.
  EXPECT_LT(told - gone, std::chrono::seconds(10));
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Retry", 10000)) << tmux.ScreenText();
  EXPECT_NE(tmux.ScreenText().find("Order failed."), std::string::npos) << tmux.ScreenText();

  const double cpu_before = CpuSecondsOf(pid);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LT(CpuSecondsOf(pid) - cpu_before, 0.3) << "the waiting program uses the CPU";

  // A modem again under the same name; Retry (the default button).
  Start("ok", "inbox2");
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Telephone Setup", 20000)) << tmux.ScreenText();
  tmux.SendKeys("M-c");
  ASSERT_TRUE(tmux.WaitFor("Thank you for ordering", 60000)) << tmux.ScreenText();
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
  const fs::path call = dir_ / "inbox2" / "call-001";
  ASSERT_TRUE(fs::exists(call));
  std::string received;
  for (const auto& entry : fs::directory_iterator(call)) received = ReadAll(entry.path());
  EXPECT_EQ(received, kStoredOrder);
  EXPECT_FALSE(fs::exists(dir_ / "comm.inp"));
}

}  // namespace
}  // namespace orderkit::e2e
