// Waiting belongs to the clock: a manual clock's waiters wake when it is
// moved, the idle wait jumps it, the system clock sleeps until the deadline.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/unique_fd.h"

namespace orderkit::platform {
namespace {

struct EventFd {
  UniqueFd fd{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
  void Signal() const {
    const uint64_t one = 1;
    ASSERT_EQ(::write(fd.Get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  pollfd Poll() const { return {fd.Get(), POLLIN, 0}; }
};

TEST(ManualClockWait, AnAdvanceToTheDeadlineEndsTheWaitOfAnotherThread) {
  ManualClock clock;
  const int64_t start = clock.MonotonicMs();
  std::atomic<int> result{-2};
  std::thread waiter([&] {
    EventFd never;
    pollfd fd = never.Poll();
    result = clock.PollUntil(&fd, 1, start + 1000);
  });
  // An advance short of the deadline leaves the waiter waiting.
  clock.Advance(999);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result, -2) << "woke before its deadline";
  clock.Advance(1);
  waiter.join();
  EXPECT_EQ(result, 0);
}

TEST(ManualClockWait, AReadyDescriptorEndsTheWaitWithoutMovingTheClock) {
  ManualClock clock;
  EventFd ready;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ready.Signal();
  });
  pollfd fd = ready.Poll();
  EXPECT_EQ(clock.PollUntil(&fd, 1, kNoDeadline), 1);
  EXPECT_TRUE(fd.revents & POLLIN);
  other.join();
  EXPECT_EQ(clock.MonotonicMs(), 0);
}

TEST(ManualClockWait, ADeadlineAlreadyPassedReturnsAtOnce) {
  ManualClock clock;
  clock.Advance(500);
  EventFd never;
  pollfd fd = never.Poll();
  EXPECT_EQ(clock.PollUntil(&fd, 1, 400), 0);
  EXPECT_EQ(clock.MonotonicMs(), 500);
}

TEST(ManualClockWait, TheIdleWaitJumpsToTheDeadlineUnlessADescriptorIsReady) {
  ManualClock clock;
  EventFd fd_source;
  pollfd fd = fd_source.Poll();
  EXPECT_EQ(clock.IdleUntil(&fd, 1, 750), 0);
  EXPECT_EQ(clock.MonotonicMs(), 750);
  fd_source.Signal();
  fd = fd_source.Poll();
  EXPECT_EQ(clock.IdleUntil(&fd, 1, 5000), 1);
  EXPECT_EQ(clock.MonotonicMs(), 750) << "input was at hand: time stays";
}

TEST(ManualClockWait, OneAdvanceWakesEveryWaiterItsDeadlineReaches) {
  ManualClock clock;
  std::atomic<int> woken{0};
  std::thread a([&] {
    EventFd never;
    pollfd fd = never.Poll();
    if (clock.PollUntil(&fd, 1, 100) == 0) ++woken;
  });
  std::thread b([&] {
    EventFd never;
    pollfd fd = never.Poll();
    if (clock.PollUntil(&fd, 1, 200) == 0) ++woken;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  clock.AdvanceTo(300);
  a.join();
  b.join();
  EXPECT_EQ(woken, 2);
}

TEST(SystemClockWait, TheWaitEndsAtTheDeadlineAndNotBefore) {
  SystemClock clock;
  EventFd never;
  pollfd fd = never.Poll();
  const int64_t start = clock.MonotonicMs();
  EXPECT_EQ(clock.PollUntil(&fd, 1, start + 30), 0);
  EXPECT_GE(clock.MonotonicMs(), start + 30);
}

}  // namespace
}  // namespace orderkit::platform
