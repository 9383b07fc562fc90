#include "forms/runtime/memory_screen.h"

#include <cstdio>
#include <cstdlib>

namespace orderkit::forms {

namespace {
// How long a scripted test may sit in a wait without deadline on timers
// alone before it is taken as stuck (clock time: on a manual clock the
// timers jump there at once).
constexpr int64_t kIdleLimitMs = 24LL * 3600 * 1000;
}  // namespace

MemoryScreen::MemoryScreen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(columns, rows) {}

void MemoryScreen::PushKey(int32_t key) {
  InputEvent e;
  e.kind = InputKind::kKey;
  e.key = key;
  input_.push_back(std::move(e));
}

void MemoryScreen::PushText(std::string_view text) {
  for (char c : text) PushKey(static_cast<unsigned char>(c));
}

void MemoryScreen::PushClick(int row, int col) {
  InputEvent e;
  e.kind = InputKind::kClick;
  e.row = row;
  e.col = col;
  input_.push_back(std::move(e));
}

void MemoryScreen::PushResize(int columns, int rows) {
  InputEvent e;
  e.kind = InputKind::kResize;
  e.col = columns;
  e.row = rows;
  input_.push_back(std::move(e));
}

void MemoryScreen::PushCall(std::function<void()> call) {
  InputEvent e;
  e.kind = InputKind::kCall;
  e.call = std::move(call);
  input_.push_back(std::move(e));
}

bool MemoryScreen::ReadInput(InputEvent& event) {
  if (input_.empty()) return false;
  event = std::move(input_.front());
  input_.pop_front();
  idle_since_ms_ = -1;
  if (event.kind == InputKind::kResize) {
    columns_ = event.col;
    rows_ = event.row;
    cells_.Resize(columns_, rows_);
  }
  return true;
}

void MemoryScreen::Present(const CellBuffer& frame, const Caret& caret) {
  cells_ = frame;
  caret_ = caret;
  ++presents_;
}

bool MemoryScreen::EnableMouse() {
  ++mouse_enables_;
  return mouse_supported_;
}

bool MemoryScreen::Idle(const IdleWait& wait) {
  if (!input_.empty()) return true;
  if (idle_since_ms_ < 0) idle_since_ms_ = wait.now_ms;
  // Only a wake-up from another thread can end this wait: let it come.
  if (wait.until_ms == kNoDeadline && !wait.modal) return false;
  const bool stuck = wait.until_ms == kNoDeadline ||
                     (wait.endless && wait.until_ms - idle_since_ms_ > kIdleLimitMs);
  if (!stuck) return false;
  // Nothing will happen by itself: the test script must say what comes next.
  if (idle_handler_) idle_handler_();
  if (!input_.empty()) {
    idle_since_ms_ = -1;
    return true;
  }
  Stuck(wait);
}

void MemoryScreen::Stuck(const IdleWait& wait) const {
  std::fprintf(stderr,
               "forms: waiting for input that will never come (form %s, in-memory screen, "
               "no input scripted)\n",
               wait.form.c_str());
  std::abort();
}

std::string MemoryScreen::RowText(int row) const { return Text(row, 0, cells_.columns()); }

std::string MemoryScreen::Text(int row, int col, int length) const {
  std::string out;
  for (int c = col; c < col + length; ++c) {
    if (!cells_.Contains(row, c)) break;
    out.push_back(static_cast<char>(cells_.at(row, c).ch));
  }
  return out;
}

bool MemoryScreen::Find(std::string_view text, int* row, int* col) const {
  for (int r = 0; r < cells_.rows(); ++r) {
    size_t at = RowText(r).find(text);
    if (at != std::string::npos) {
      if (row) *row = r;
      if (col) *col = static_cast<int>(at);
      return true;
    }
  }
  return false;
}

MemoryRig::MemoryRig(int columns, int rows) {
  auto mem = std::make_unique<MemoryScreen>(columns, rows);
  screen = mem.get();
  runtime = std::make_unique<Runtime>(std::move(mem), clock);
}

}  // namespace orderkit::forms
