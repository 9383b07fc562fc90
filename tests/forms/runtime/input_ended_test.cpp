// A terminal that goes away without a hang-up signal (the program leads a
// session of its own) keeps its descriptor ready for ever and gives
// nothing. The loop must say so once and then wait as if there were no
// input at all, never spin on it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "forms/runtime/runtime.h"
#include "platform/clock.h"
#include "support/pty_pair.h"

namespace orderkit::forms {
namespace {

// A screen whose input is a descriptor: the slave of a pty or the read end
// of a pipe. Bytes read are typed keys; nothing else is drawn.
class FdScreen final : public Screen {
 public:
  explicit FdScreen(int fd) : fd_(fd) {}
  int Columns() const override { return 80; }
  int Rows() const override { return 25; }
  void Present(const CellBuffer&, const Caret&) override {}
  void Invalidate() override {}
  int InputFd() const override { return fd_; }
  bool ReadInput(InputEvent& event) override {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return false;
    unsigned char c = 0;
    if (::read(fd_, &c, 1) != 1) return false;
    event = InputEvent{};
    event.kind = InputKind::kKey;
    event.key = c;
    return true;
  }
  void Beep() override {}
  bool MouseSupported() const override { return false; }
  bool EnableMouse() override { return false; }

 private:
  int fd_;
};

struct Case {
  const char* name;
  // Makes the input descriptor; `gone` makes its far end go away.
  std::function<int(std::function<void()>& gone)> open;
};

TEST(InputEnded, TheLoopSaysSoOnceAndThenWaitsWithoutSpinning) {
  auto pty = std::make_shared<orderkit::testing::PtyPair>();
  ASSERT_TRUE(pty->ok());
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const Case cases[] = {
      {"pty whose master closed",
       [pty](std::function<void()>& gone) {
         gone = [pty] { pty->CloseMaster(); };
         return pty->slave();
       }},
      {"pipe whose writer closed",
       [&pipe_fds](std::function<void()>& gone) {
         gone = [&pipe_fds] { ::close(pipe_fds[1]); };
         return pipe_fds[0];
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::function<void()> gone;
    const int fd = c.open(gone);
    platform::ManualClock clock;
    Runtime rt(std::make_unique<FdScreen>(fd), clock);
    int ended = 0;
    rt.SetInputEndedHandler([&ended] { ++ended; });
    Form form("Register");
    form.Move(0, 0, 80, 25);
    Control& box = form.Add(ControlKind::kTextBox, "Text1", 0, 1, 1, 1, 20, "", 0);
    form.Show();

    // While the terminal is there, a wait ends at its deadline.
    int64_t deadline = clock.MonotonicMs() + 1000;
    rt.WaitEvents(deadline);
    EXPECT_EQ(clock.MonotonicMs(), deadline);
    EXPECT_EQ(ended, 0);

    gone();
    // Each wait after the terminal went away still lasts until its deadline
    // (the manual clock moves only when the loop really waits), and the
    // end is told once.
    for (int round = 0; round < 3; ++round) {
      deadline = clock.MonotonicMs() + 1000;
      rt.WaitEvents(deadline);
      EXPECT_EQ(clock.MonotonicMs(), deadline) << "round " << round;
    }
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(box.Text(), "");
  }
  ::close(pipe_fds[0]);
}

}  // namespace
}  // namespace orderkit::forms
