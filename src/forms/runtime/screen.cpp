#include "forms/runtime/screen.h"

#include <algorithm>

namespace orderkit::forms {

void CellBuffer::Resize(int columns, int rows) {
  columns_ = std::max(columns, 0);
  rows_ = std::max(rows, 0);
  cells_.assign(static_cast<size_t>(columns_) * rows_, Cell{});
}

void CellBuffer::Fill(Cell cell) { std::fill(cells_.begin(), cells_.end(), cell); }

}  // namespace orderkit::forms
