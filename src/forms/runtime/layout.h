#pragma once
// Where forms and controls lie on the screen, and how captions break into
// rows. Shared by the painter and the mouse hit test.
#include <string>
#include <string_view>
#include <vector>

#include "forms/runtime/control.h"
#include "forms/runtime/form.h"

namespace orderkit::forms {

struct Rect {
  int row = 0, col = 0, rows = 0, cols = 0;
  bool Contains(int r, int c) const {
    return r >= row && c >= col && r < row + rows && c < col + cols;
  }
  bool Empty() const { return rows <= 0 || cols <= 0; }
  Rect Intersect(const Rect& o) const;
};

// Where an inner length starts when it is centred in an outer one:
// (outer - inner) / 2 by the rule; negative when inner is the longer.
int CenterOffset(Centring rule, int outer, int inner);

// The form's client area on the screen (inside the border).
Rect ClientRect(const Form& form);
// The control's cells on the screen, not clipped.
Rect ScreenRect(const Control& control);
// The interior of a frame or picture box (inside its border, if any).
Rect InteriorRect(const Control& container);
// The area the control may draw into: its containers' interiors and the
// form's client area.
Rect ClipRect(const Control& control);
// Visible along with all its containers.
bool Shown(const Control& control);

struct TextRange {
  size_t start = 0, length = 0;
};
// A caption or label text broken into rows of at most `width` cells: CR, LF
// and CR LF end a row; longer rows wrap at the last space that fits, or at
// exactly `width` when `at_spaces` is false.
std::vector<TextRange> WrapRanges(std::string_view text, int width, bool at_spaces = true);
// The same rows as strings.
std::vector<std::string> WrapText(std::string_view text, int width);

// A caption without its "&" marks, and the position of the access-key
// letter in the result (-1 when there is none).
std::string StripAccessMark(std::string_view caption, int* key_pos);
// The control's caption as drawn (its "&" marks stripped when it uses
// them), and the position of its access-key letter (-1 when there is none).
std::string ShownCaption(const Control& control, int* key_pos);
// Where a row of `length` cells starts in `width` cells with the alignment.
int AlignedColumn(Alignment alignment, int width, int length);

// The visible width of a text box's text area.
int TextAreaWidth(const Control& box);

}  // namespace orderkit::forms
