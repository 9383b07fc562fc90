#pragma once
// The narrow interface between the forms run time and what shows its cells:
// the terminal (terminal_screen.h) or a cell grid in memory for tests
// (memory_screen.h). The run time composes the whole picture into a
// CellBuffer; the backend shows it and reports input.
#include <cstdint>
#include <string>
#include <vector>

#include "forms/runtime/keys.h"

namespace orderkit::forms {

// One character cell: a PC character set code and two colours 0 to 15,
// and whether it is the access letter of a caption (the colour marks it;
// a terminal without colour marks it otherwise, cell_look.h).
struct Cell {
  constexpr Cell(uint8_t c = ' ', uint8_t fore = 7, uint8_t back = 0, bool key = false)
      : ch(c), fg(fore), bg(back), access_key(key) {}
  uint8_t ch;
  uint8_t fg;
  uint8_t bg;
  bool access_key;
  bool operator==(const Cell&) const = default;
};

class CellBuffer {
 public:
  CellBuffer() = default;
  CellBuffer(int columns, int rows) { Resize(columns, rows); }
  void Resize(int columns, int rows);
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  bool Contains(int row, int col) const {
    return row >= 0 && col >= 0 && row < rows_ && col < columns_;
  }
  Cell& at(int row, int col) { return cells_[static_cast<size_t>(row) * columns_ + col]; }
  const Cell& at(int row, int col) const {
    return cells_[static_cast<size_t>(row) * columns_ + col];
  }
  // Writes a cell when it lies on the buffer; ignores it otherwise.
  void Put(int row, int col, Cell cell) {
    if (Contains(row, col)) at(row, col) = cell;
  }
  void Fill(Cell cell);
  bool operator==(const CellBuffer&) const = default;

 private:
  int columns_ = 0, rows_ = 0;
  std::vector<Cell> cells_;
};

// Where the terminal cursor stands (cursor.h says where that is); hidden
// only while no form shows, when there is nothing on the screen to read.
struct Caret {
  bool visible = false;
  int row = 0, col = 0;
};

// What the event loop tells the screen when it has nothing to run and is
// about to block.
struct IdleWait {
  int64_t now_ms = 0;    // the clock now
  int64_t until_ms = 0;  // when the wait ends by itself; kNoDeadline: only input or a wake-up
  bool endless = false;  // the caller gave no deadline (only timers may end the wait)
  bool modal = false;    // a modal form waits for its end
  std::string form;      // the active form's name, for messages
};

class Screen {
 public:
  virtual ~Screen() = default;
  virtual int Columns() const = 0;
  virtual int Rows() const = 0;
  // Shows `frame` (sized Columns() x Rows()); sends only what changed since
  // the last call unless Invalidate() was called.
  virtual void Present(const CellBuffer& frame, const Caret& caret) = 0;
  // The next Present repaints every cell (after a resize or a screen show).
  virtual void Invalidate() = 0;
  // A descriptor that becomes readable when input waits, or -1 when the
  // backend has none (the in-memory screen).
  virtual int InputFd() const = 0;
  // Takes the next input event without blocking; false when none waits.
  virtual bool ReadInput(InputEvent& event) = 0;
  // True once reading the input failed for good (the terminal hung up):
  // no input will ever come again.
  virtual bool InputEnded() const { return false; }
  virtual void Beep() = 0;
  // Whether the screen can report mouse clicks at all.
  virtual bool MouseSupported() const = 0;
  // Switches mouse reporting on again (after other programs or a reset may
  // have turned it off); returns whether clicks will be reported.
  virtual bool EnableMouse() = 0;
  // The loop found nothing to run and is about to block. A screen whose
  // input never comes by itself (the in-memory screen) may queue input here,
  // and ends the program with a message when the wait could never end,
  // rather than hang. True when input now waits (the loop reads it instead
  // of blocking). The terminal has nothing to do here.
  virtual bool Idle(const IdleWait& wait) {
    (void)wait;
    return false;
  }
};

}  // namespace orderkit::forms
