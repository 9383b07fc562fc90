#pragma once
// The forms run time: the loaded forms, the screen, the timers and the one
// event loop of the program. One instance is installed at a time and is
// reached through Rt(), as the forms treat it as ambient (the screen, the
// active form). A Runtime installs itself when constructed and uninstalls
// itself when destroyed, so tests simply make their own:
//
//   platform::ManualClock clock;
//   auto mem = std::make_unique<forms::MemoryScreen>(80, 25);
//   forms::MemoryScreen* screen = mem.get();
//   forms::Runtime rt(std::move(mem), clock);
//   screen->PushCall([&] { EXPECT_TRUE(screen->Find("OK", &row, &col)); });
//   screen->PushKey(forms::kKeyEnter);
//   form.ShowModal();                     // the call looks, the Enter answers
//
// Or simply forms::MemoryRig rig; (memory_screen.h) for the three of them.
// The loop waits through the clock (Clock::IdleUntil), so on a manual clock
// an idle wait moves time to the next timer or deadline, and it tells the
// screen when it is idle (Screen::Idle): a modal form on the in-memory
// screen that runs out of scripted input (and has no timer to wait for)
// reports that on stderr and aborts, rather than hanging the test;
// MemoryScreen::SetIdleHandler can supply input then.
//
// Everything runs on one thread. Another thread (the serial I/O thread) may
// only call waker().Wake() to end a WaitEvents early.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/color_settings.h"
#include "forms/runtime/form.h"
#include "forms/runtime/screen.h"
#include "platform/clock.h"
#include "platform/event_pump.h"

namespace orderkit::forms {

inline constexpr int64_t kNoDeadline = platform::kNoDeadline;

// Screen-wide appearance: the configured colours, handed over by the
// shell's settings loader, and the colours forms are designed in. The
// dialog colours are what ApplyColors gives the forms; fore and back are
// these only when both are colours (0 to 15).
struct ScreenSettings : ColorSettings {
  int fore = 0, back = 7;  // defaults for new forms and their controls
};

class Runtime final : public platform::EventPump {
 public:
  Runtime(std::unique_ptr<Screen> screen, platform::Clock& clock);
  ~Runtime() override;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The installed instance, or nullptr.
  static Runtime* Installed();

  // EventPump. DoEvents runs pending input and due timers, repaints and
  // returns at once. WaitEvents blocks (no CPU) until input, the next due
  // timer, a wake-up or deadline_ms (kNoDeadline: none), then does the same.
  // The clock does the waiting: a manual clock moves to the earlier of the
  // next due timer and the deadline instead of sleeping.
  void DoEvents() override;
  void WaitEvents(int64_t deadline_ms) override;
  void WaitEventsOrReadable(int fd, int64_t deadline_ms) override;
  // Wakes a WaitEvents from any thread (and from a signal handler: Wake
  // only writes to an eventfd).
  platform::Waker& waker();
  // Runs in the loop after every wake-up, before input and timers; the
  // program checks there for requests that came from outside the loop.
  void SetWakeHandler(std::function<void()> handler) { wake_handler_ = std::move(handler); }
  // While the screen is too small to show the forms, the keys that leave
  // (Esc, Ctrl+C, q) call this; nothing else is taken then. Unset, they are
  // ignored too.
  void SetTooSmallQuit(std::function<void()> quit) { too_small_quit_ = std::move(quit); }
  // Called once when the screen's input goes away for good (the terminal
  // hung up or reports the end of its input). From then on the loop no
  // longer watches the input, so a descriptor that stays ready cannot keep
  // it busy; the program is to end, as for a hang-up signal.
  void SetInputEndedHandler(std::function<void()> handler) {
    input_ended_handler_ = std::move(handler);
  }

  platform::Clock& clock() const { return clock_; }
  Screen& screen() const { return *screen_; }
  // The text screen's size in cells (80 by 25 on a standard terminal).
  int ScreenColumns() const;
  int ScreenRows() const;

  // Screen hide and show: while hidden only the desktop is drawn; show
  // repaints every cell. Calls nest.
  void ScreenHide();
  void ScreenShow();
  // Clears the desktop to its colours and pattern and repaints.
  void ClearScreen();
  // Composes and presents the screen now (the loop does it by itself after
  // every pass that changed something).
  void Refresh();

  void SetScreenSettings(const ScreenSettings& settings);
  const ScreenSettings& screen_settings() const { return settings_; }

  // The run time's own plain box: the text (lines split at CR) and an OK
  // button, no title; returns when it is answered.
  void MsgBox(const std::string& text);
  void Beep();

  // Mouse reporting of the screen: whether it exists at all, and switching
  // it on again (true when clicks will arrive).
  bool MouseSupported() const;
  bool EnableMouse();

  // The form that takes input: the innermost modal form, else the last
  // shown visible form; nullptr when none.
  Form* ActiveForm() const;

  // --- used by Form and Control ---
  void Attach(Form& form);
  void Detach(Form& form);
  void BringToFront(Form& form);
  void RunModal(Form& form);
  void MarkDirty() { dirty_ = true; }
  // Re-arms the timer after its interval changed.
  void TimerChanged(Control& timer);

 private:
  class EventWaker;
  bool RunPending();  // true when anything ran
  bool RunDueTimers();
  int64_t NextTimerDue();
  void Dispatch(InputEvent& event);
  bool ModalEnded() const;
  bool TooSmall() const;
  void InputEnded();
  // Blocks on the clock until input, a wake-up, `extra_fd` readable (when
  // not -1) or until_ms.
  void Block(int64_t until_ms, int extra_fd = -1);
  void Wait(int64_t deadline_ms, int extra_fd);

  std::unique_ptr<Screen> screen_;
  platform::Clock& clock_;
  std::unique_ptr<EventWaker> waker_;
  Runtime* previous_ = nullptr;
  ScreenSettings settings_;
  std::vector<Form*> forms_;
  std::vector<Form*> modal_stack_;
  CellBuffer frame_;
  int hidden_ = 0;
  bool dirty_ = true;
  int modal_waits_ = 0;
  std::unique_ptr<Form> plain_box_;
  std::function<void()> wake_handler_;
  std::function<void()> too_small_quit_;
  std::function<void()> input_ended_handler_;
  bool input_ended_ = false;
};

// The installed run time. Calling it with none installed is a programming
// fault: it says so on stderr and aborts.
Runtime& Rt();

}  // namespace orderkit::forms
