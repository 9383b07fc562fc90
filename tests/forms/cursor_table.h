#pragma once
// Where the terminal cursor stands as the user moves through a form: a
// table of moves (keys, clicks, things the program does meanwhile), each
// with the cell the cursor must then stand on and the character drawn
// there. The steps are queued on the in-memory screen and checked inside
// the event loop, so they run the same way under a modal form and a
// modeless one.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "forms/runtime/keys.h"
#include "forms/runtime/memory_screen.h"
#include "forms/runtime/runtime.h"

namespace orderkit::forms::testing {

struct CursorStep {
  std::string move;  // what the user did, for the failure message
  enum class By : uint8_t { kNothing, kKey, kClick, kCall } by = By::kNothing;
  int32_t key = 0;
  int click_row = 0, click_col = 0;
  std::function<void()> call;
  int row = 0, col = 0;  // where the cursor must stand afterwards
  int under = -1;        // the character drawn there, -1: not looked at
};

// The cursor as the form comes up.
inline CursorStep Opens(int row, int col, int under) {
  return CursorStep{"opening", CursorStep::By::kNothing, 0, 0, 0, {}, row, col, under};
}
inline CursorStep Press(std::string move, int32_t key, int row, int col, int under) {
  return CursorStep{std::move(move), CursorStep::By::kKey, key, 0, 0, {}, row, col, under};
}
inline CursorStep ClickAt(std::string move, int click_row, int click_col, int row, int col,
                          int under) {
  return CursorStep{
      std::move(move), CursorStep::By::kClick, 0, click_row, click_col, {}, row, col, under};
}
// Something the program does while the form is up (a timer tick, a status
// text): it runs in the event loop like an event.
inline CursorStep Meanwhile(std::string move, std::function<void()> call, int row, int col,
                            int under) {
  return CursorStep{
      std::move(move), CursorStep::By::kCall, 0, 0, 0, std::move(call), row, col, under};
}

inline std::string Printable(int ch) {
  if (ch >= 32 && ch < 127) return std::string(1, static_cast<char>(ch));
  return "\\x" + std::to_string(ch);
}

// Paints, then compares the cursor with `step`.
inline void CheckCursor(MemoryScreen& screen, Runtime& rt, const std::string& form, size_t index,
                        const CursorStep& step) {
  rt.Refresh();
  const Caret& caret = screen.caret();
  const std::string where = form + ", step " + std::to_string(index) + " (" + step.move + ")";
  EXPECT_TRUE(caret.visible) << where << ": the cursor is hidden";
  const int got =
      screen.cells().Contains(caret.row, caret.col) ? screen.At(caret.row, caret.col).ch : -1;
  EXPECT_EQ(std::make_pair(caret.row, caret.col), std::make_pair(step.row, step.col))
      << where << ": the cursor stands on row " << caret.row << ", column " << caret.col << " on '"
      << Printable(got) << "', want row " << step.row << ", column " << step.col << "\n  row "
      << caret.row << ": [" << screen.RowText(caret.row) << "]";
  if (step.under >= 0 && screen.cells().Contains(step.row, step.col)) {
    EXPECT_EQ(Printable(screen.At(step.row, step.col).ch), Printable(step.under))
        << where << ": the character under the cursor\n  row " << step.row << ": ["
        << screen.RowText(step.row) << "]";
  }
}

// Queues every step with its check. A modal form run afterwards takes them
// in turn; a modeless one takes them at the next DoEvents.
inline void QueueCursorSteps(MemoryScreen& screen, Runtime& rt, const std::string& form,
                             const std::vector<CursorStep>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const CursorStep& step = steps[i];
    switch (step.by) {
      case CursorStep::By::kNothing:
        break;
      case CursorStep::By::kKey:
        screen.PushKey(step.key);
        break;
      case CursorStep::By::kClick:
        screen.PushClick(step.click_row, step.click_col);
        break;
      case CursorStep::By::kCall:
        screen.PushCall(step.call);
        break;
    }
    screen.PushCall([&screen, &rt, form, i, step] { CheckCursor(screen, rt, form, i, step); });
  }
}

}  // namespace orderkit::forms::testing
