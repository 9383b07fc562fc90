// Printing through a real CUPS scheduler that the test starts on a private
// configuration and a private socket, with a raw queue whose device is a
// loopback listener of the test: what reaches the printer is what the file
// target holds, and the spooler's refusals reach the printer error box.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "forms/dialogs.h"
#include "forms/runtime/memory_screen.h"
#include "platform/unique_fd.h"
#include "printing/print_order_form.h"
#include "printing_fixture.h"
#include "support/recording_speaker.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

extern char** environ;

namespace orderkit::printing {
namespace {

namespace fs = std::filesystem;
using orderkit::testing::ReadFile;
using orderkit::testing::WaitUntil;
using orderkit::testing::WriteFile;

constexpr char kCr = '\r';
const char kCupsd[] = "/usr/sbin/cupsd";
const char kLpadmin[] = "/usr/sbin/lpadmin";
const char kSocketBackend[] = "/usr/lib/cups/backend/socket";

// The printer at the end of the queue: a TCP listener on 127.0.0.1 that
// keeps every byte it is sent.
class DeviceListener {
 public:
  DeviceListener() {
    listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_.Get(), 4) != 0 ||
        ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~DeviceListener() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_.Get(), &one, sizeof one);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  std::string Received() const {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }

 private:
  void Run() {
    platform::UniqueFd client;
    for (;;) {
      pollfd fds[2] = {{stop_.Get(), POLLIN, 0},
                       {client.Valid() ? client.Get() : listener_.Get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents) return;
      if (!fds[1].revents) continue;
      if (!client.Valid()) {
        client.Reset(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        continue;
      }
      char buf[4096];
      const ssize_t n = ::read(client.Get(), buf, sizeof buf);
      if (n <= 0) {
        client.Reset();
        continue;
      }
      std::lock_guard<std::mutex> lock(mu_);
      received_.append(buf, static_cast<size_t>(n));
    }
  }

  platform::UniqueFd listener_;
  platform::UniqueFd stop_{::eventfd(0, EFD_CLOEXEC)};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::string received_;
};

// Runs a program to its end; its exit status, or -1.
int Run(const std::vector<std::string>& args, const fs::path& output) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// cupsd in the foreground on a configuration of its own in `dir`, reached
// only through the domain socket dir/cups.sock (CUPS_SERVER points there).
class Scheduler {
 public:
  ~Scheduler() { Stop(); }

  void Start(const fs::path& dir) {
    dir_ = dir;
    for (const char* sub : {"spool", "cache", "state", "log"}) fs::create_directories(dir / sub);
    // Backends run as the scheduler's user, which must reach the spool.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    socket_ = (dir / "cups.sock").string();
    WriteFile(dir / "cupsd.conf", "Listen " + socket_ +
                                      "\nLogLevel debug\nWebInterface No\nBrowsing Off\n"
                                      "DirtyCleanInterval 0\nDefaultAuthType None\n"
                                      "<Location />\n  Order allow,deny\n  Allow all\n"
                                      "</Location>\n");
    const std::string d = dir.string();
    WriteFile(dir / "cups-files.conf",
              "ServerRoot " + d + "\nRequestRoot " + d + "/spool\nCacheDir " + d +
                  "/cache\nStateDir " + d + "/state\nTempDir " + d + "/spool\nErrorLog " + d +
                  "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
                  "/log/page_log\nSystemGroup root\n");
    std::vector<std::string> args = {kCupsd, "-f",
                                     "-c",   (dir / "cupsd.conf").string(),
                                     "-s",   (dir / "cups-files.conf").string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (dir / "cupsd.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ASSERT_EQ(posix_spawn(&pid_, kCupsd, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    ASSERT_TRUE(WaitUntil([this] { return fs::exists(socket_); }, 10000))
        << "cupsd did not come up: " << ReadFile(out) << ReadFile(dir / "log/error_log");
  }

  // A raw queue (no model, no filter) printing to socket://127.0.0.1:PORT.
  void AddRawQueue(const std::string& name, int port) {
    const fs::path out = dir_ / "lpadmin.out";
    ASSERT_EQ(
        Run({kLpadmin, "-p", name, "-E", "-v", "socket://127.0.0.1:" + std::to_string(port)}, out),
        0)
        << ReadFile(out);
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }

  // The scheduler's record of job `id` (its attributes, as it keeps them).
  std::string JobRecord(int id) const {
    char name[16];
    std::snprintf(name, sizeof name, "c%05d", id);
    return ReadFile(dir_ / "spool" / name);
  }

 private:
  fs::path dir_;
  std::string socket_;
  pid_t pid_ = 0;
};

// Three lines with PC line-drawing characters, as a raw printer gets them.
const char kTemplate[] =
    "\xDA\xC4\xC4 ORDER FORM \xC4\xC4\xBF\r\n\xB3 Name: $(ORDER.201,-6) \xB3\r\n"
    "\xC0\xC4 Total $(Product.Price) \xC4\xD9\r\n";

class CupsdSpoolTest : public orderkit::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // A missing peer is a failure that names its package, never a skip.
    ASSERT_EQ(::access(kCupsd, X_OK), 0) << kCupsd << " is missing: install cups-daemon";
    ASSERT_EQ(::access(kLpadmin, X_OK), 0) << kLpadmin << " is missing: install cups-client";
    ASSERT_EQ(::access(kSocketBackend, X_OK), 0) << kSocketBackend << " is missing: install cups";
    ASSERT_EQ(::access("/usr/bin/lp", X_OK), 0) << "lp is missing: install cups-client";
    const char* server = std::getenv("CUPS_SERVER");
    old_server_ = server ? server : "";
    had_server_ = server != nullptr;
    ASSERT_GT(device_.port(), 0);
    ASSERT_NO_FATAL_FAILURE(cupsd_.Start(scheduler_dir_.path()));
    ASSERT_NO_FATAL_FAILURE(cupsd_.AddRawQueue("orderkit-raw", device_.port()));
    const std::string ini = "[Printers]\r\nLPT1=spool:orderkit-raw\r\nLPT2=spool:no-such-queue\r\n";
    Put("TELVANE.INI", ini);
    printers_ = ParseSettings(ini).printers;  // as the program reads them at start
    Put("TELVDLG.DAT", "[ORDER]\r\n201=Ann\r\n[Product]\r\nPrice=$49.95\r\n");
    Put("ordprint.ctl", kTemplate);
  }
  void TearDown() override {
    cupsd_.Stop();
    if (had_server_) {
      setenv("CUPS_SERVER", old_server_.c_str(), 1);
    } else {
      unsetenv("CUPS_SERVER");
    }
    TempDirTest::TearDown();
  }

  // Prints the order form to `target` with the real boxes; the waits for
  // the spooler run on the wall clock, as a real lp takes real time.
  bool Print(const std::string& target) {
    PrintHooks h = testing::BoxHooks(rig_, dialogs_, printer_);
    h.pump = nullptr;
    h.clock = nullptr;
    h.show_print_dialog = [target](int16_t&, int16_t, int16_t, int16_t& cancelled,
                                   std::string& print_target) {
      cancelled = 0;
      print_target = target;
    };
    h.end_program = [] {};
    return PrintOrderForm(h);
  }

  orderkit::testing::TempDir scheduler_dir_{"orderkit-cupsd"};
  DeviceListener device_;
  Scheduler cupsd_;
  forms::MemoryRig rig_;
  orderkit::testing::RecordingSpeaker speaker_;
  forms::Dialogs dialogs_{speaker_};
  PrinterSettings printers_;
  Printer printer_{printers_};
  testing::BoxScript boxes_{rig_, dialogs_};
  std::string old_server_;
  bool had_server_ = false;
};

// A spooled job is queued, not yet printed: the box names it as the
// scheduler does.
std::string PrintedToQueue(const std::string& job_id) {
  return std::string("Your order form has been printed.") + kCr + "Queued as " + job_id + "." +
         kCr + "Please fax or mail it to the address" + kCr + "shown on the printout.";
}

TEST_F(CupsdSpoolTest, RawQueueGetsTheFileTargetsBytesExactlyUnderTheProgramsTitle) {
  boxes_.Ok();  // the closing box
  ASSERT_TRUE(Print("order.txt"));
  const std::string file = Get("order.txt");
  ASSERT_NE(file.find("\xB3 Name:    Ann \xB3"), std::string::npos) << file;

  boxes_.Ok().Ok();  // the ready question, the closing box
  ASSERT_TRUE(Print("LPT1:"));
  EXPECT_EQ(boxes_.Texts().back(), PrintedToQueue("orderkit-raw-1"));
  EXPECT_TRUE(WaitUntil([&] { return device_.Received().size() >= file.size(); }, 20000))
      << device_.Received().size() << " of " << file.size() << " bytes";
  EXPECT_EQ(device_.Received(), file);
  // The scheduler writes its job record on its own time, sometimes after
  // the device had the bytes (seen under TSan): wait for it as for them.
  std::string record;
  EXPECT_TRUE(WaitUntil(
      [&] {
        record = cupsd_.JobRecord(1);
        return record.find("application/vnd.cups-raw") != std::string::npos;
      },
      20000));
  EXPECT_NE(record.find("ORDERKIT order form"), std::string::npos) << record;
  EXPECT_NE(record.find("application/vnd.cups-raw"), std::string::npos) << record;

  boxes_.Ok().Ok();  // each job is named by its own number
  ASSERT_TRUE(Print("LPT1:"));
  EXPECT_EQ(boxes_.Texts().back(), PrintedToQueue("orderkit-raw-2"));
}

TEST_F(CupsdSpoolTest, UnknownQueueAndStoppedSchedulerGiveTheirReasonsInTheBox) {
  boxes_.Ok().Answer(false).Ok();  // ready, Cancel in the printer error, try later
  EXPECT_FALSE(Print("LPT2:"));
  ASSERT_GE(boxes_.Texts().size(), 2u);
  EXPECT_EQ(boxes_.Texts()[1], std::string(" Printer error:  5") + kCr +
                                   "lp: Error - The printer or class does not exist.");

  cupsd_.Stop();
  boxes_.Ok().Answer(false).Ok();
  EXPECT_FALSE(Print("LPT1:"));
  ASSERT_GE(boxes_.Texts().size(), 5u);
  EXPECT_EQ(boxes_.Texts()[4], std::string(" Printer error:  5") + kCr +
                                   "lp: the print scheduler (CUPS) is not running");
  EXPECT_EQ(device_.Received(), "");
}

}  // namespace
}  // namespace orderkit::printing
