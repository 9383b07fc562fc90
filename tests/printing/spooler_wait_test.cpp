// The wait for the spooler on the wall clock, in a real event loop: the
// loop goes on while lp works, and a stop request ends the program at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "forms/runtime/memory_screen.h"
#include "forms/runtime/runtime.h"
#include "platform/clock.h"
#include "platform/printer.h"
#include "platform/termination.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace orderkit::printing {
namespace {

class SpoolerWaitTest : public orderkit::testing::TempDirTest {
 protected:
  // `script` becomes bin/lp, first on PATH.
  void InstallSpooler(const std::string& script) {
    std::filesystem::create_directory("bin");
    Put("bin/lp", "#!/bin/sh\n" + script);
    chmod("bin/lp", 0755);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    if (!old_path_.empty()) setenv("PATH", old_path_.c_str(), 1);
    TempDirTest::TearDown();
  }
  static const platform::PrinterPortMap& SpoolPorts() {
    static const platform::PrinterPortMap kSpool = {"spool:q", "spool:q", "spool:q"};
    return kSpool;
  }
  std::string old_path_;
};

// Gone, or a zombie no one has collected yet: either way not running.
bool Ended(pid_t pid) {
  const std::string stat = orderkit::testing::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (stat == "<missing>") return true;
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

TEST_F(SpoolerWaitTest, EventsRunWhileTheSpoolerWorks) {
  InstallSpooler("cat > \"$(dirname \"$0\")/../job\"\nsleep 0.3\n");
  platform::SystemClock clock;
  forms::Runtime rt(std::make_unique<forms::MemoryScreen>(), clock);
  std::atomic<int> wakes{0};
  rt.SetWakeHandler([&] { ++wakes; });
  std::atomic<bool> done{false};
  std::thread poker([&] {
    while (!done) {
      rt.waker().Wake();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  platform::PrinterOutput out(SpoolPorts());
  out.SetWaiter(&rt, &clock);
  out.SetTarget("LPT1:");
  size_t written = 0;
  ASSERT_TRUE(out.Write("page\f", written));
  const platform::Outcome closed = out.Close();
  done = true;
  poker.join();
  EXPECT_TRUE(closed) << closed.error << " " << closed.text;
  EXPECT_EQ(Get("job"), "page\f");
  EXPECT_GE(wakes.load(), 3);  // the loop handled wake-ups all along
}

// The stand-in lp asks the program to stop (as a user's kill would) and
// then never finishes. The program ends with the stop request's status
// instead of waiting for it, and lp does not outlive it.
TEST_F(SpoolerWaitTest, StopRequestWhileTheSpoolerHangsEndsTheProgramAtOnce) {
  InstallSpooler("echo $$ > \"$(dirname \"$0\")/../lp.pid\"\nkill -TERM $PPID\nexec sleep 60\n");
  EXPECT_EXIT(
      {
        platform::SystemClock clock;
        forms::Runtime rt(std::make_unique<forms::MemoryScreen>(), clock);
        const platform::StopRequestsToLoop stops(&rt.waker(), clock);
        // As the program's own loop does: a pending request ends the program.
        rt.SetWakeHandler([] {
          if (const int sig = platform::PendingTermination()) std::_Exit(128 + sig);
        });
        platform::PrinterOutput out(SpoolPorts());
        out.SetWaiter(&rt, &clock);
        out.SetTarget("LPT1:");
        size_t written = 0;
        static_cast<void>(out.Write("page\f", written));
        static_cast<void>(out.Close());
        std::_Exit(0);  // the wait ran to its end: the request was not heard
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
  ASSERT_TRUE(orderkit::testing::WaitUntil([] { return !Get("lp.pid").empty(); }));
  const pid_t lp = static_cast<pid_t>(std::stol(Get("lp.pid")));
  EXPECT_TRUE(orderkit::testing::WaitUntil([lp] { return Ended(lp); })) << "lp " << lp;
}

}  // namespace
}  // namespace orderkit::printing
