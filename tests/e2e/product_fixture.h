#pragma once
// What the end-to-end tests of the product share: a fresh folder with the
// demo files, the simulated modem and host as a process of its own, and
// small file helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux_fixture.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

extern char** environ;

namespace orderkit::e2e {

namespace fs = std::filesystem;

inline const fs::path kSourceDir = ORDERKIT_SOURCE_DIR;
inline const fs::path kBinaryDir = ORDERKIT_BINARY_DIR;

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void Spit(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A card expiry year the program accepts whatever today's date is: a few
// years after this one (the program takes years from this one to twenty
// ahead).
inline std::string ExpiryYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900 + 4);
}

// The shell command that runs orderkit with `args` (e.g. " x").
inline std::string OrderkitCommand(const std::string& args = "") {
  return ShellQuote((kBinaryDir / "orderkit").string()) + args;
}

// The same, writing the program's process id to `pid_file` first.
inline std::string OrderkitCommandWithPid(const fs::path& pid_file, const std::string& args) {
  const std::string run =
      "echo $$ > " + ShellQuote(pid_file.string()) + "; exec " + OrderkitCommand(args);
  return "sh -c " + ShellQuote(run);
}

// The process id a shell wrote, once it is there; 0 after five seconds.
inline pid_t ReadPid(const fs::path& file) {
  std::string text;
  if (!testing::WaitUntil([&] { return !(text = Slurp(file)).empty(); }, 5000, 25)) return 0;
  return static_cast<pid_t>(std::stol(text));
}

// An order as the order form stores it.
inline const std::string kStoredOrder =
    "[ORDER]\r\n201=Ada\r\n202=B\r\n203=Lovelace\r\n204=\r\n213=12 Analytical Row\r\n214=\r\n"
    "215=London\r\n216=\r\n217=W1\r\n218=UK\r\n222=0201234567\r\n223=\r\n224=\r\n"
    "1213=4111 1111 1111 1111\r\n1214=11\r\n1215=" +
    ExpiryYear() +
    "\r\n1256=Visa\r\n"
    "\r\r\n[SYSTEM]\r\nVersion=1.0\r\nOrderDate=12/1/26\r\n";

// Types a whole order into the order form: Enter walks the fields in their order and the card
// type list takes the first letter of its entry.
inline void TypeOrder(const TmuxSession& tmux) {
  for (const char* field : {"Grace", "M", "Hopper", "Navy", "1 Harbor Way", "", "Arlington", "va",
                            "22201", "USA", "7035550100", "7035550111", "42"}) {
    if (*field) tmux.SendLiteral(field);
    tmux.SendKeys("Enter");
  }
  tmux.SendKeys("V");
  tmux.SendKeys("Tab");
  for (const char* field : {"4111 1111 1111 1111", "12"}) {
    tmux.SendLiteral(field);
    tmux.SendKeys("Enter");
  }
  tmux.SendLiteral(ExpiryYear());
  tmux.WaitQuiet();
}

// Waits for the order form, types the whole order into it and presses
// Order.
inline void TypeOrderAndPressOrder(const TmuxSession& tmux) {
  ASSERT_TRUE(tmux.WaitFor("First Name:")) << tmux.ScreenText();
  TypeOrder(tmux);
  tmux.SendKeys("M-o");
}

// build/modemsim serving COM2 on dev/COM2 of a folder.
class Simulator {
 public:
  ~Simulator() { Stop(SIGTERM); }

  // Starts it with `scenario`; uploads go to <dir>/<inbox>, the log to
  // <dir>/<inbox>.log. Fails the test when it does not come up.
  void Start(const fs::path& dir, const std::string& scenario, const std::string& inbox = "inbox") {
    const std::string sim = (kBinaryDir / "modemsim").string();
    const std::string out = (dir / (inbox + ".out")).string();
    log_ = dir / (inbox + ".log");
    std::vector<std::string> args = {sim,
                                     "--port",
                                     "COM2=" + scenario,
                                     "--link",
                                     "COM2=" + (dir / "dev/COM2").string(),
                                     "--inbox",
                                     (dir / inbox).string(),
                                     "--log",
                                     log_.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ASSERT_EQ(posix_spawn(&pid_, sim.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (testing::WaitUntil([&] { return Slurp(out).find("ready") != std::string::npos; }, 5000, 25))
      return;
    FAIL() << "the simulator did not start: " << Slurp(out);
  }

  void Stop(int sig) {
    if (pid_ > 0) {
      kill(pid_, sig);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }

  std::string Log() const { return Slurp(log_); }
  // Polls the log for `text`.
  bool LogHas(const std::string& text, int timeout_ms) const {
    return testing::WaitUntil([&] { return Log().find(text) != std::string::npos; }, timeout_ms,
                              50);
  }

 private:
  pid_t pid_ = 0;
  fs::path log_;
};

// A fresh folder holding the demo files, with dev/ for the simulator's link.
class DemoFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<orderkit::testing::TempDir>("orderkit-e2e");
    dir_ = temp_->path();
    for (const auto& entry : fs::directory_iterator(kSourceDir / "demo"))
      fs::copy_file(entry.path(), dir_ / entry.path().filename());
    fs::create_directories(dir_ / "dev");
    Spit(dir_ / "lpt1.prn", "");
  }
  void TearDown() override {
    sim_.Stop(SIGTERM);
    temp_.reset();
  }

  // Adds `key`=`value` to section Ports of the folder's TELVANE.INI.
  void SetPortsKey(const std::string& key, const std::string& value) {
    std::string ini = Slurp(dir_ / "TELVANE.INI");
    const size_t at = ini.find("[Ports]");
    ASSERT_NE(at, std::string::npos);
    const size_t eol = ini.find('\n', at);
    ini.insert(eol + 1, key + "=" + value + (ini[eol - 1] == '\r' ? "\r\n" : "\n"));
    Spit(dir_ / "TELVANE.INI", ini);
  }

  // Lock files go to `lock_dir`, a folder of the test's own, made here.
  void UseLockFolder(const fs::path& lock_dir) {
    fs::create_directories(lock_dir);
    SetPortsKey("Lock Folder", lock_dir.string());
  }

  // Service run: answers the "Alternate" box and the telephone setup, then
  // waits until the modem has the dial in hand.
  void AnswerUntilDialing(const TmuxSession& tmux) {
    ASSERT_TRUE(tmux.WaitFor("Alternate")) << tmux.ScreenText();
    tmux.SendKeys("Enter");
    ASSERT_TRUE(tmux.WaitFor("Telephone Setup", 20000)) << tmux.ScreenText();
    tmux.SendKeys("M-c");
    ASSERT_TRUE(sim_.LogHas("dial ATDT", 10000)) << sim_.Log();
  }

  // The one file the host received in the first call to `inbox`.
  std::string Received(const std::string& inbox = "inbox") const {
    const fs::path call = dir_ / inbox / "call-001";
    if (!fs::exists(call)) return "<no call>";
    for (const auto& entry : fs::directory_iterator(call)) return Slurp(entry.path());
    return "<empty inbox>";
  }

  std::unique_ptr<orderkit::testing::TempDir> temp_;
  fs::path dir_;
  Simulator sim_;
};

}  // namespace orderkit::e2e
