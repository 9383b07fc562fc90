#include "forms/runtime/layout.h"

#include <algorithm>
#include <cmath>

namespace orderkit::forms {

Rect Rect::Intersect(const Rect& o) const {
  int r0 = std::max(row, o.row), c0 = std::max(col, o.col);
  int r1 = std::min(row + rows, o.row + o.rows), c1 = std::min(col + cols, o.col + o.cols);
  return Rect{r0, c0, std::max(r1 - r0, 0), std::max(c1 - c0, 0)};
}

int CenterOffset(Centring rule, int outer, int inner) {
  if (rule == Centring::kTruncated) return (outer - inner) / 2;
  // nearbyint rounds halves to even in the default rounding mode.
  return static_cast<int>(std::nearbyint((outer - inner) / 2.0));
}

Rect ClientRect(const Form& form) {
  if (form.GetBorderStyle() == BorderStyle::kNone) {
    return Rect{form.Top(), form.Left(), form.Height(), form.Width()};
  }
  return Rect{form.Top() + 1, form.Left() + 1, std::max(form.Height() - 2, 0),
              std::max(form.Width() - 2, 0)};
}

Rect InteriorRect(const Control& container) {
  Rect r = ScreenRect(container);
  bool border =
      container.Kind() == ControlKind::kFrame || container.GetBorderStyle() != BorderStyle::kNone;
  if (!border) return r;
  return Rect{r.row + 1, r.col + 1, std::max(r.rows - 2, 0), std::max(r.cols - 2, 0)};
}

Rect ScreenRect(const Control& control) {
  Rect origin =
      control.Container() ? InteriorRect(*control.Container()) : ClientRect(control.GetForm());
  return Rect{origin.row + control.Top(), origin.col + control.Left(), control.Height(),
              control.Width()};
}

Rect ClipRect(const Control& control) {
  Rect clip = ClientRect(control.GetForm());
  for (const Control* c = control.Container(); c; c = c->Container()) {
    clip = clip.Intersect(InteriorRect(*c));
  }
  return clip;
}

bool Shown(const Control& control) {
  for (const Control* c = &control; c; c = c->Container()) {
    if (!c->Visible()) return false;
  }
  return true;
}

std::vector<TextRange> WrapRanges(std::string_view text, int width, bool at_spaces) {
  std::vector<TextRange> rows;
  if (width <= 0) return rows;
  size_t i = 0;
  while (true) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    size_t pos = i;
    // Break the line into rows that fit, at spaces where possible.
    while (end - pos > static_cast<size_t>(width)) {
      std::string_view line = text.substr(pos, end - pos);
      size_t cut = at_spaces ? line.rfind(' ', width) : std::string_view::npos;
      if (cut == std::string_view::npos || cut == 0) {
        rows.push_back({pos, static_cast<size_t>(width)});
        pos += width;
      } else {
        rows.push_back({pos, cut});
        pos += cut + 1;
      }
    }
    rows.push_back({pos, end - pos});
    if (end >= text.size()) break;
    i = end + 1;
    if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
    if (i >= text.size()) break;
  }
  return rows;
}

std::vector<std::string> WrapText(std::string_view text, int width) {
  std::vector<std::string> rows;
  for (const TextRange& r : WrapRanges(text, width)) {
    rows.emplace_back(text.substr(r.start, r.length));
  }
  return rows;
}

std::string StripAccessMark(std::string_view caption, int* key_pos) {
  std::string out;
  int pos = -1;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) {
      ++i;
      if (caption[i] != '&' && pos < 0) pos = static_cast<int>(out.size());
    }
    out.push_back(caption[i]);
  }
  if (key_pos) *key_pos = pos;
  return out;
}

std::string ShownCaption(const Control& control, int* key_pos) {
  if (control.UseMnemonic()) return StripAccessMark(control.Caption(), key_pos);
  *key_pos = -1;
  return control.Caption();
}

int AlignedColumn(Alignment alignment, int width, int length) {
  switch (alignment) {
    case Alignment::kRight:
      return std::max(width - length, 0);
    case Alignment::kCenter:
      return std::max((width - length) / 2, 0);
    default:
      return 0;
  }
}

int TextAreaWidth(const Control& box) {
  int w = box.Width();
  if (box.GetBorderStyle() != BorderStyle::kNone && w > 2) w -= 2;
  return std::max(w, 1);
}

}  // namespace orderkit::forms
