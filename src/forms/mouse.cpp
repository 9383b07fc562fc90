#include "forms/mouse.h"

#include "forms/runtime/runtime.h"

namespace orderkit::forms {
namespace {

// The terminal's mouse reporting stands in for the driver: reset and show
// switch reporting on again.
class TerminalMouse final : public MouseDriver {
 public:
  bool Installed() override {
    Runtime* rt = Runtime::Installed();
    return rt != nullptr && rt->MouseSupported();
  }
  void Call(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) override {
    Runtime* rt = Runtime::Installed();
    if (rt == nullptr) {
      ax = 0;
      return;
    }
    if (ax == 0) {
      bool on = rt->EnableMouse();
      ax = on ? -1 : 0;
      bx = on ? 2 : 0;
    } else if (ax == 1) {
      rt->EnableMouse();
    }
    (void)cx;
    (void)dx;
  }
};

TerminalMouse g_terminal_mouse;
MouseDriver* g_driver = &g_terminal_mouse;

}  // namespace

MouseFlags& MouseState() {
  static MouseFlags flags;
  return flags;
}

MouseDriver* SetMouseDriver(MouseDriver* driver) {
  MouseDriver* previous = g_driver;
  g_driver = driver ? driver : &g_terminal_mouse;
  return previous;
}

void MouseCall(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) {
  MouseFlags& m = MouseState();
  bool first = m.MouseTested == 0;
  if (first && !g_driver->Installed()) {
    m.MousePresent = 0;
    m.MouseTested = -1;
  }
  if (m.MouseTested == -1 && m.MousePresent == 0) return;
  g_driver->Call(ax, bx, cx, dx);
  if (first) {
    m.MousePresent = ax != 0 ? -1 : 0;
    m.MouseTested = -1;
  }
}

void MouseReset() {
  int16_t ax = 0, bx = 0, cx = 0, dx = 0;
  MouseCall(ax, bx, cx, dx);
}

void MouseShow() {
  int16_t ax = 1, bx = 0, cx = 0, dx = 0;
  MouseCall(ax, bx, cx, dx);
}

void RefreshMouse() {
  Runtime* rt = Runtime::Installed();
  if (rt) rt->ScreenHide();
  MouseReset();
  MouseShow();
  if (rt) rt->ScreenShow();
}

}  // namespace orderkit::forms
