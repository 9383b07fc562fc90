#pragma once
// Mouse support: reset and show the pointer, harmless without a mouse. The
// presence test is made once per run, on the first call. On a terminal the
// "driver" is the terminal's mouse reporting: reset and show switch it on
// again; RefreshMouse wraps them in the screen hide and show, which redraws
// the forms.
#include <cstdint>

namespace orderkit::forms {

struct MouseFlags {
  int16_t MouseTested = 0;   // the presence test has been made
  int16_t MousePresent = 0;  // a driver answered the first call
};

// Where MouseCall's registers go. The default driver maps function 0
// (reset) and 1 (show pointer) onto the run time's mouse reporting.
class MouseDriver {
 public:
  virtual ~MouseDriver() = default;
  // Whether a driver is there to call at all.
  virtual bool Installed() = 0;
  virtual void Call(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) = 0;
};
// The terminal's mouse reporting as the driver.
class TerminalMouse final : public MouseDriver {
 public:
  bool Installed() override;
  void Call(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) override;
};

// The program's mouse: its driver and the flags of the one presence test.
// main owns one and hands it to what resets the mouse.
class Mouse {
 public:
  // `driver` nullptr: the terminal's.
  explicit Mouse(MouseDriver* driver = nullptr) : driver_(driver ? driver : &terminal_) {}
  Mouse(const Mouse&) = delete;
  Mouse& operator=(const Mouse&) = delete;

  const MouseFlags& Flags() const { return flags_; }
  void MouseCall(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx);
  void MouseReset();
  void MouseShow();

 private:
  TerminalMouse terminal_;
  MouseDriver* driver_;
  MouseFlags flags_;
};

// Screen hidden, mouse reset and shown, screen shown again (the screen part
// only with an installed run time): at start and after anything that may
// have upset the mouse (touching the serial ports, a question).
void RefreshMouse(Mouse& mouse);

}  // namespace orderkit::forms
