// Stop requests and the last cleanup. A burst of requests that the loop
// has not had time to act on is one request; one that comes after the loop
// had its chance ends the program at once, through the last cleanup, which
// runs once however many signals come. The handlers are the process's, so
// each case that raises a signal runs in a child of its own.
#include "platform/termination.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/cleanup.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace orderkit::platform {
namespace {

// How a child ended, and what its cleanup steps wrote.
struct ChildEnd {
  int status = -1;  // exit status, or -1
  int signal = 0;   // the signal that ended it, or 0
  std::string steps;
};

// The write end of the pipe the children's cleanup steps report on.
int g_report = -1;
void TerminalStep() { [[maybe_unused]] ssize_t n = ::write(g_report, "t", 1); }
void LockStep() { [[maybe_unused]] ssize_t n = ::write(g_report, "l", 1); }

ChildEnd RunChild(const std::function<int()>& body) {
  int fds[2];
  ChildEnd end;
  if (::pipe(fds) != 0) return end;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    g_report = fds[1];
    ::alarm(10);
    const rlimit no_core{0, 0};  // the crash cases leave no core file behind
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::_exit(body());
  }
  ::close(fds[1]);
  char buf[64];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) end.steps.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return end;
  if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

std::string SignalName(int sig) { return sig == 0 ? "none" : ::strsignal(sig); }

TEST(StopRule, ABurstIsOneRequestAndALaterOneIsAskingAgain) {
  using V = StopRule::Verdict;
  struct Case {
    const char* what;
    std::vector<int64_t> gaps_ms;  // before each request after the first
    std::vector<V> verdicts;       // of the requests after the first
  };
  const std::vector<Case> cases = {
      {"the kernel's and the shell's hang-up at once", {0}, {V::kSameBurst}},
      {"three in the same millisecond", {0, 0}, {V::kSameBurst, V::kSameBurst}},
      {"the last of a burst at the edge", {400, 600}, {V::kSameBurst, V::kSameBurst}},
      {"asked again just after a second", {1001}, {V::kAskedAgain}},
      {"a burst, then asked again", {1, 1500}, {V::kSameBurst, V::kAskedAgain}},
      {"counted from the first, not the last", {900, 200}, {V::kSameBurst, V::kAskedAgain}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManualClock clock;
    StopRule rule;
    EXPECT_EQ(rule.Pending(), 0);
    EXPECT_EQ(rule.Take(SIGHUP, clock.MonotonicMs()), V::kFirst);
    for (size_t i = 0; i < c.gaps_ms.size(); ++i) {
      clock.Advance(c.gaps_ms[i]);
      EXPECT_EQ(rule.Take(SIGHUP, clock.MonotonicMs()), c.verdicts[i]) << "request " << i + 2;
    }
    EXPECT_EQ(rule.Pending(), SIGHUP) << "the first request is the one the loop acts on";
  }
}

TEST(StopRule, AnotherStopSignalInTheBurstIsStillTheFirstRequest) {
  ManualClock clock;
  StopRule rule;
  EXPECT_EQ(rule.Take(SIGHUP, clock.MonotonicMs()), StopRule::Verdict::kFirst);
  clock.Advance(5);
  EXPECT_EQ(rule.Take(SIGTERM, clock.MonotonicMs()), StopRule::Verdict::kSameBurst);
  EXPECT_EQ(rule.Pending(), SIGHUP);
}

// The real handlers on a manual clock: the burst leaves the program to its
// loop; a request after the loop's chance ends it, the cleanup run once.
TEST(StopRequests, ABurstWaitsForTheLoopAndALateRequestEndsAtOnce) {
  struct Case {
    int64_t gap_ms;  // between the first hang-up and the second
    int signal;      // how the child ends: 0 when it lives on to exit itself
    const char* steps;
  };
  for (const Case& c :
       {Case{0, 0, ""}, Case{1000, 0, ""}, Case{1001, SIGHUP, "tl"}, Case{5000, SIGHUP, "tl"}}) {
    SCOPED_TRACE("second hang-up " + std::to_string(c.gap_ms) + " ms after the first");
    const ChildEnd end = RunChild([gap = c.gap_ms] {
      ManualClock clock;
      StopRequestsToLoop to_loop(nullptr, clock);
      AddCleanupStep(TerminalStep);
      AddCleanupStep(LockStep);
      ::raise(SIGHUP);
      if (PendingTermination() != SIGHUP) return 2;
      clock.Advance(gap);
      ::raise(SIGHUP);
      ::raise(SIGHUP);  // and a third, as bash sends after SIGCONT
      return PendingTermination() == SIGHUP ? 0 : 3;
    });
    EXPECT_EQ(end.signal, c.signal) << SignalName(end.signal);
    if (c.signal == 0) {
      EXPECT_EQ(end.status, 0) << "2: not recorded, 3: another recorded";
    }
    EXPECT_EQ(end.steps, c.steps) << "each step of the last cleanup runs once";
  }
}

// Before a loop takes the requests, and for a crash, there is nothing to do
// in order: the cleanup runs once and the signal ends the program.
TEST(StopRequests, WithoutALoopAndOnACrashTheCleanupRunsOnceAndTheSignalEnds) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV}) {
    SCOPED_TRACE(SignalName(sig));
    const ChildEnd end = RunChild([sig] {
      InstallSignalHandlers();
      AddCleanupStep(TerminalStep);
      AddCleanupStep(LockStep);
      ::raise(sig);
      return 1;
    });
    EXPECT_EQ(end.signal, sig) << SignalName(end.signal);
    EXPECT_EQ(end.steps, "tl");
  }
}

TEST(StopRequests, AStepThatRanIsNotRunAgainByALaterSignal) {
  const ChildEnd end = RunChild([] {
    ManualClock clock;
    StopRequestsToLoop to_loop(nullptr, clock);
    AddCleanupStep(TerminalStep);
    AddCleanupStep(LockStep);
    AddCleanupStep(LockStep);  // once in the list, however often added
    RunCleanup();              // the orderly exit's last step
    ::raise(SIGTERM);
    clock.Advance(2000);
    ::raise(SIGTERM);  // and the signal path after it
    return 1;
  });
  EXPECT_EQ(end.signal, SIGTERM) << SignalName(end.signal);
  EXPECT_EQ(end.steps, "tl");
}

TEST(StopRequests, AnUncaughtExceptionRunsTheCleanupBeforeTheProgramAborts) {
  const ChildEnd end = RunChild([]() -> int {
    InstallSignalHandlers();
    AddCleanupStep(TerminalStep);
    AddCleanupStep(LockStep);
    std::terminate();
  });
  EXPECT_EQ(end.signal, SIGABRT) << SignalName(end.signal);
  EXPECT_EQ(end.steps, "tl");
}

TEST(StopRequests, ANormalReturnRunsTheCleanup) {
  const ChildEnd end = RunChild([] {
    InstallSignalHandlers();
    AddCleanupStep(TerminalStep);
    std::exit(0);
    return 1;
  });
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.steps, "t");
}

// The session file and the printout hold the log-in and the card number:
// they go on every way out, the emergency end by a signal included, even
// when the program is no longer in its folder by then.
TEST(StopRequests, TheFilesToRemoveGoOnEveryWayOut) {
  struct Case {
    const char* what;
    std::function<void()> end;
    int signal;  // the child's end: its signal, or 0 for exit status 0
  };
  const Case cases[] = {
      {"a crash signal", [] { ::raise(SIGQUIT); }, SIGQUIT},
      {"a stop signal before the loop takes requests", [] { ::raise(SIGTERM); }, SIGTERM},
      {"asked again while ending",
       [] {
         ManualClock clock;
         StopRequestsToLoop loop(nullptr, clock);
         ::raise(SIGHUP);
         clock.Advance(kStopBurstMs + 1);
         ::raise(SIGHUP);
       },
       SIGHUP},
      {"a normal return", [] { std::exit(0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orderkit::testing::TempDir dir;
    for (const char* name : {"comm.inp", "print.out", "keep.txt"})
      std::ofstream(dir / name) << "4111 1111 1111 1111\r\n";
    const std::string folder = dir.path();
    const ChildEnd end = RunChild([&c, folder] {
      InstallSignalHandlers();
      if (::chdir(folder.c_str()) != 0) return 1;
      if (!RemoveAtCleanup(".", {"comm.inp", "print.out"})) return 1;
      if (::chdir("/") != 0) return 1;
      c.end();
      return 1;
    });
    EXPECT_EQ(end.signal, c.signal) << SignalName(end.signal);
    if (c.signal == 0) {
      EXPECT_EQ(end.status, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "comm.inp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "print.out"));
    EXPECT_TRUE(std::filesystem::exists(dir / "keep.txt"));
  }
}

}  // namespace
}  // namespace orderkit::platform
