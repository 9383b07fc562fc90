#pragma once
// The in-memory screen for tests: a grid of cells with characters and
// colours that the run time presents into, and a scripted input queue.
// Tests keep a raw pointer to it after handing it to the Runtime.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "forms/runtime/runtime.h"
#include "forms/runtime/screen.h"
#include "platform/clock.h"

namespace orderkit::forms {

class MemoryScreen final : public Screen {
 public:
  explicit MemoryScreen(int columns = 80, int rows = 25);

  // Script: keys, typed text (one key per byte), clicks, resizes, and calls
  // that run in the event loop when their turn comes (to look at a modal
  // form while it is up, for example).
  void PushKey(int32_t key);
  void PushText(std::string_view text);
  void PushClick(int row, int col);
  void PushResize(int columns, int rows);
  void PushCall(std::function<void()> call);
  // Called when a modal form waits with the queue empty and no timer to
  // wait for (or only timers, for a day of clock time); it may push more
  // input. Without input afterwards the wait reports the stuck script on
  // stderr and aborts the test program. A wait without deadline outside a
  // modal form waits for another thread's wake-up instead.
  void SetIdleHandler(std::function<void()> handler) { idle_handler_ = std::move(handler); }
  void set_mouse_supported(bool supported) { mouse_supported_ = supported; }

  // What was last presented.
  const CellBuffer& cells() const { return cells_; }
  const Cell& At(int row, int col) const { return cells_.at(row, col); }
  std::string RowText(int row) const;  // PC character set bytes
  std::string Text(int row, int col, int length) const;
  // The first cell where `text` starts, searching rows top to bottom.
  bool Find(std::string_view text, int* row, int* col) const;
  const Caret& caret() const { return caret_; }
  int beeps() const { return beeps_; }
  int presents() const { return presents_; }
  int invalidations() const { return invalidations_; }
  int mouse_enables() const { return mouse_enables_; }

  // Screen
  int Columns() const override { return columns_; }
  int Rows() const override { return rows_; }
  void Present(const CellBuffer& frame, const Caret& caret) override;
  void Invalidate() override { ++invalidations_; }
  int InputFd() const override { return -1; }
  bool ReadInput(InputEvent& event) override;
  void Beep() override { ++beeps_; }
  bool MouseSupported() const override { return mouse_supported_; }
  bool EnableMouse() override;
  bool Idle(const IdleWait& wait) override;

 private:
  [[noreturn]] void Stuck(const IdleWait& wait) const;

  int columns_, rows_;
  CellBuffer cells_;
  Caret caret_;
  std::deque<InputEvent> input_;
  std::function<void()> idle_handler_;
  bool mouse_supported_ = true;
  int64_t idle_since_ms_ = -1;  // clock time of the first idle wait since the last input
  int beeps_ = 0, presents_ = 0, invalidations_ = 0, mouse_enables_ = 0;
};

// A manual clock, an in-memory screen and a run time on them, for tests of
// forms: `forms::MemoryRig rig; rig.screen->PushKey(...); form.ShowModal();`
struct MemoryRig {
  explicit MemoryRig(int columns = 80, int rows = 25);
  platform::ManualClock clock;
  MemoryScreen* screen;
  std::unique_ptr<Runtime> runtime;
};

}  // namespace orderkit::forms
