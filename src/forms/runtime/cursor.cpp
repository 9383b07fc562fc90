#include "forms/runtime/cursor.h"

#include <algorithm>
#include <optional>
#include <string>

#include "forms/runtime/layout.h"
#include "forms/runtime/painter.h"

namespace orderkit::forms {
namespace {

struct Spot {
  int row = 0, col = 0;
};

// The caption sits centred on the middle row, inside the border of a
// button three or more rows high.
Spot ButtonSpot(const Control& c, const Rect& r) {
  int key_pos = -1;
  const std::string text = ShownCaption(c, &key_pos);
  const int room = r.rows >= 3 ? r.cols - 2 : r.cols;
  const int len = std::clamp(static_cast<int>(text.size()), 0, std::max(room, 0));
  const int col = r.col + (r.cols - len) / 2;
  return Spot{r.row + r.rows / 2, key_pos >= 0 && key_pos < len ? col + key_pos : col};
}

std::optional<Spot> ControlSpot(const Form& form, const Control& c) {
  const Rect r = ScreenRect(c);
  switch (c.Kind()) {
    case ControlKind::kTextBox: {
      const int inner = c.GetBorderStyle() != BorderStyle::kNone && c.Width() > 2 ? 1 : 0;
      return Spot{r.row, r.col + inner + c.caret() - c.scroll()};
    }
    case ControlKind::kCommandButton:
      return ButtonSpot(c, r);
    case ControlKind::kOptionButton:
    case ControlKind::kCheckBox:
      // The mark between the brackets.
      return Spot{r.row + (r.rows - 1) / 2, r.col + 1};
    case ControlKind::kComboBox: {
      if (form.dropped() != &c) return Spot{r.row, r.col};
      // The open list: its highlighted entry, as the list is scrolled.
      const Rect list = DropDownRect(form);
      const int first = std::clamp(form.dropped_highlight() - list.rows + 1, 0,
                                   std::max(c.ListCount() - list.rows, 0));
      return Spot{list.row + form.dropped_highlight() - first, list.col};
    }
    default:
      return std::nullopt;
  }
}

// The first letter of the label's first row of text that shows.
std::optional<Spot> LabelTextSpot(const Control& label) {
  if (label.Kind() != ControlKind::kLabel || !Shown(label)) return std::nullopt;
  int key_pos = -1;
  const std::string text = ShownCaption(label, &key_pos);
  const Rect r = ScreenRect(label);
  const Rect clip = ClipRect(label);
  const std::vector<TextRange> rows = WrapRanges(text, r.cols, label.WordWrap());
  for (int i = 0; i < static_cast<int>(rows.size()) && i < r.rows; ++i) {
    const std::string_view line = std::string_view(text).substr(rows[i].start, rows[i].length);
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) continue;
    const int col = r.col +
                    AlignedColumn(label.GetAlignment(), r.cols, static_cast<int>(line.size())) +
                    static_cast<int>(first);
    if (clip.Contains(r.row + i, col)) return Spot{r.row + i, col};
  }
  return std::nullopt;
}

// The form's first line of text: the topmost (then leftmost) label with
// text, else its title, else the first cell inside it.
Spot FirstTextSpot(const Form& form) {
  std::optional<Spot> best;
  for (const auto& c : form.Controls()) {
    const std::optional<Spot> s = LabelTextSpot(*c);
    if (s && (!best || s->row < best->row || (s->row == best->row && s->col < best->col))) {
      best = s;
    }
  }
  if (best) return *best;
  const Rect client = ClientRect(form);
  const std::string& title = form.Caption();
  const size_t first = title.find_first_not_of(' ');
  if (form.GetBorderStyle() != BorderStyle::kNone && first != std::string::npos &&
      form.Width() > 4) {
    // As the title bar centres it, padded with a space on either side.
    const int padded =
        static_cast<int>(title.size()) + (title.front() != ' ') + (title.back() != ' ');
    const int room = form.Width() - 2;
    const int len = std::min(padded, room);
    const int col =
        form.Left() + 1 + (room - len) / 2 + static_cast<int>(first) + (title.front() != ' ');
    if (col < form.Left() + form.Width() - 1) return Spot{form.Top(), col};
  }
  return Spot{client.row, client.col};
}

}  // namespace

Caret FocusCursor(const Form* active, const CellBuffer& frame) {
  if (!active) return Caret{};
  Spot spot;
  const Control* focus = active->ActiveControl();
  std::optional<Spot> on_control;
  if (focus && Shown(*focus) && focus->Enabled()) on_control = ControlSpot(*active, *focus);
  if (on_control &&
      (active->dropped() || ClipRect(*focus).Contains(on_control->row, on_control->col))) {
    spot = *on_control;
  } else {
    spot = FirstTextSpot(*active);
  }
  if (!frame.Contains(spot.row, spot.col)) {
    spot.row = std::clamp(spot.row, 0, std::max(frame.rows() - 1, 0));
    spot.col = std::clamp(spot.col, 0, std::max(frame.columns() - 1, 0));
  }
  return Caret{true, spot.row, spot.col};
}

}  // namespace orderkit::forms
