#pragma once
// The narrow interface between the forms run time and what shows its cells:
// the terminal (terminal_screen.h) or a cell grid in memory for tests
// (memory_screen.h). The run time composes the whole picture into a
// CellBuffer; the backend shows it and reports input.
#include <cstdint>
#include <vector>

#include "forms/runtime/keys.h"

namespace orderkit::forms {

// One character cell: a PC character set code and two colours 0 to 15.
struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = 7;
  uint8_t bg = 0;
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

// Where the caret is; hidden when no text box has the focus.
struct Caret {
  bool visible = false;
  int row = 0, col = 0;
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
  virtual void Beep() = 0;
  // Whether the screen can report mouse clicks at all.
  virtual bool MouseSupported() const = 0;
  // Switches mouse reporting on again (after other programs or a reset may
  // have turned it off); returns whether clicks will be reported.
  virtual bool EnableMouse() = 0;
};

}  // namespace orderkit::forms
