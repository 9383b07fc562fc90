#include "forms/mouse.h"

#include "forms/runtime/runtime.h"

namespace orderkit::forms {

// The terminal's mouse reporting stands in for the driver: reset and show
// switch reporting on again.
bool TerminalMouse::Installed() {
  Runtime* rt = Runtime::Installed();
  return rt != nullptr && rt->MouseSupported();
}

void TerminalMouse::Call(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) {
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

void Mouse::MouseCall(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) {
  MouseFlags& m = flags_;
  bool first = m.MouseTested == 0;
  if (first && !driver_->Installed()) {
    m.MousePresent = 0;
    m.MouseTested = -1;
  }
  if (m.MouseTested == -1 && m.MousePresent == 0) return;
  driver_->Call(ax, bx, cx, dx);
  if (first) {
    m.MousePresent = ax != 0 ? -1 : 0;
    m.MouseTested = -1;
  }
}

void Mouse::MouseReset() {
  int16_t ax = 0, bx = 0, cx = 0, dx = 0;
  MouseCall(ax, bx, cx, dx);
}

void Mouse::MouseShow() {
  int16_t ax = 1, bx = 0, cx = 0, dx = 0;
  MouseCall(ax, bx, cx, dx);
}

void RefreshMouse(Mouse& mouse) {
  Runtime* rt = Runtime::Installed();
  if (rt) rt->ScreenHide();
  mouse.MouseReset();
  mouse.MouseShow();
  if (rt) rt->ScreenShow();
}

}  // namespace orderkit::forms
