#include "forms/runtime/painter.h"

#include <algorithm>

#include "forms/runtime/cp437.h"
#include "forms/runtime/cursor.h"

namespace orderkit::forms {
namespace {

constexpr int kMaxDropRows = 8;
constexpr uint8_t kDarkGrey = 8;

uint8_t Col(int c) { return static_cast<uint8_t>(IsColor(c) ? c : 7); }

struct BoxChars {
  uint8_t tl, tr, bl, br, h, v;
};
constexpr BoxChars kSingle{cp437::kTopLeft,     cp437::kTopRight, cp437::kBottomLeft,
                           cp437::kBottomRight, cp437::kHLine,    cp437::kVLine};
constexpr BoxChars kDouble{cp437::kDTopLeft,     cp437::kDTopRight, cp437::kDBottomLeft,
                           cp437::kDBottomRight, cp437::kDHLine,    cp437::kDVLine};

class Painter {
 public:
  Painter(CellBuffer& buf, Rect clip) : buf_(buf), clip_(clip) {}

  void Put(int r, int c, uint8_t ch, int fg, int bg, bool access_key = false) {
    if (clip_.Contains(r, c)) buf_.Put(r, c, Cell{ch, Col(fg), Col(bg), access_key});
  }
  void Fill(const Rect& rect, uint8_t ch, int fg, int bg) {
    for (int r = rect.row; r < rect.row + rect.rows; ++r) {
      for (int c = rect.col; c < rect.col + rect.cols; ++c) Put(r, c, ch, fg, bg);
    }
  }
  void Text(int r, int c, std::string_view text, int fg, int bg, int max_len) {
    for (int i = 0; i < static_cast<int>(text.size()) && i < max_len; ++i) {
      Put(r, c + i, static_cast<uint8_t>(text[i]), fg, bg);
    }
  }
  // A caption with its access-key letter in the hotkey colour.
  void Caption(int r, int c, std::string_view text, int key_pos, int fg, int bg, int hotkey,
               int max_len) {
    Text(r, c, text, fg, bg, max_len);
    if (key_pos >= 0 && key_pos < max_len && key_pos < static_cast<int>(text.size())) {
      Put(r, c + key_pos, static_cast<uint8_t>(text[key_pos]), hotkey, bg, true);
    }
  }
  void Box(const Rect& rect, const BoxChars& b, int fg, int bg) {
    if (rect.rows < 2 || rect.cols < 2) return;
    int r1 = rect.row + rect.rows - 1, c1 = rect.col + rect.cols - 1;
    for (int c = rect.col + 1; c < c1; ++c) {
      Put(rect.row, c, b.h, fg, bg);
      Put(r1, c, b.h, fg, bg);
    }
    for (int r = rect.row + 1; r < r1; ++r) {
      Put(r, rect.col, b.v, fg, bg);
      Put(r, c1, b.v, fg, bg);
    }
    Put(rect.row, rect.col, b.tl, fg, bg);
    Put(rect.row, c1, b.tr, fg, bg);
    Put(rect.row + rect.rows - 1, rect.col, b.bl, fg, bg);
    Put(r1, c1, b.br, fg, bg);
  }
  // Darkens cells to give a shadow, keeping their characters.
  void Shade(const Rect& rect) {
    for (int r = rect.row; r < rect.row + rect.rows; ++r) {
      for (int c = rect.col; c < rect.col + rect.cols; ++c) {
        if (!clip_.Contains(r, c) || !buf_.Contains(r, c)) continue;
        Cell& cell = buf_.at(r, c);
        cell.fg = kDarkGrey;
        cell.bg = 0;
        cell.access_key = false;  // a letter in the shadow is no access key
      }
    }
  }

 private:
  CellBuffer& buf_;
  Rect clip_;
};

int TextFore(const Control& c) {
  if (c.Enabled()) return c.ForeColor();
  return c.BackColor() == kDarkGrey ? 7 : kDarkGrey;
}

void PaintLabel(Painter& p, const Control& c, const Rect& r, int hotkey) {
  p.Fill(r, ' ', c.ForeColor(), c.BackColor());
  int key_pos = -1;
  std::string text = ShownCaption(c, &key_pos);
  std::vector<TextRange> rows = WrapRanges(text, r.cols, c.WordWrap());
  for (int i = 0; i < static_cast<int>(rows.size()) && i < r.rows; ++i) {
    std::string_view line = std::string_view(text).substr(rows[i].start, rows[i].length);
    int col = r.col + AlignedColumn(c.GetAlignment(), r.cols, static_cast<int>(line.size()));
    int key_in_row = key_pos - static_cast<int>(rows[i].start);
    if (key_in_row >= static_cast<int>(line.size())) key_in_row = -1;
    p.Caption(r.row + i, col, line, key_in_row, TextFore(c), c.BackColor(), hotkey, r.cols);
  }
}

void PaintTextBox(Painter& p, const Control& c, const Rect& r, bool focused) {
  int fg = TextFore(c), bg = c.BackColor();
  p.Fill(r, ' ', fg, bg);
  int inner = 0;
  if (c.GetBorderStyle() != BorderStyle::kNone && r.cols > 2) {
    p.Put(r.row, r.col, '[', fg, bg);
    p.Put(r.row, r.col + r.cols - 1, ']', fg, bg);
    inner = 1;
  }
  int width = TextAreaWidth(c);
  const std::string& text = c.Text();
  int sel0 = c.SelStart(), sel1 = c.SelStart() + c.SelLength();
  for (int i = 0; i < width; ++i) {
    int k = c.scroll() + i;
    if (k >= static_cast<int>(text.size())) break;
    bool selected = focused && k >= sel0 && k < sel1;
    p.Put(r.row, r.col + inner + i, static_cast<uint8_t>(text[k]), selected ? bg : fg,
          selected ? fg : bg);
  }
}

void PaintButton(Painter& p, const Control& c, const Rect& r, bool focused,
                 const ScreenSettings& s) {
  int fg = TextFore(c), bg = c.BackColor();
  p.Fill(r, ' ', fg, bg);
  int key_pos = -1;
  std::string text = ShownCaption(c, &key_pos);
  int row = r.row + r.rows / 2;
  if (r.rows >= 3) {
    const BoxChars& b = focused ? kDouble : kSingle;
    if (s.three_d) {
      // Raised: light upper and left edges, dark lower and right ones.
      Rect all = r;
      p.Box(all, b, 0, bg);
      for (int col = r.col; col < r.col + r.cols - 1; ++col) {
        p.Put(r.row, col, col == r.col ? b.tl : b.h, 15, bg);
      }
      for (int rr = r.row + 1; rr < r.row + r.rows - 1; ++rr) p.Put(rr, r.col, b.v, 15, bg);
      p.Put(r.row + r.rows - 1, r.col, b.bl, 15, bg);
    } else {
      p.Box(r, b, fg, bg);
    }
  }
  int room = r.rows >= 3 ? r.cols - 2 : r.cols;
  int len = std::min(static_cast<int>(text.size()), room);
  int col = r.col + (r.cols - len) / 2;
  if (focused && len + 2 <= room) {
    p.Put(row, col - 1, cp437::kPointerRight, fg, bg);
    p.Put(row, col + len, cp437::kPointerLeft, fg, bg);
  }
  if (focused && r.rows < 3) {
    p.Caption(row, col, text, key_pos, bg, fg, s.hotkey, len);
  } else {
    p.Caption(row, col, text, key_pos, fg, bg, s.hotkey, len);
  }
}

void PaintChoice(Painter& p, const Control& c, const Rect& r, bool focused, int hotkey) {
  int fg = TextFore(c), bg = c.BackColor();
  p.Fill(r, ' ', fg, bg);
  bool option = c.Kind() == ControlKind::kOptionButton;
  uint8_t mark = ' ';
  if (option && c.Value() != 0) mark = cp437::kBullet;
  if (!option && c.Value() == 1) mark = 'X';
  if (!option && c.Value() == 2) mark = cp437::kMediumShade;
  int row = r.row + (r.rows - 1) / 2;
  p.Put(row, r.col, option ? '(' : '[', fg, bg);
  p.Put(row, r.col + 1, mark, fg, bg);
  p.Put(row, r.col + 2, option ? ')' : ']', fg, bg);
  int key_pos = -1;
  std::string text = ShownCaption(c, &key_pos);
  int room = std::max(r.cols - 4, 0);
  int len = std::min(static_cast<int>(text.size()), room);
  if (focused) {
    p.Caption(row, r.col + 4, text, key_pos, bg, fg, hotkey, len);
  } else {
    p.Caption(row, r.col + 4, text, key_pos, fg, bg, hotkey, len);
  }
}

void PaintCombo(Painter& p, const Control& c, const Rect& r, bool focused) {
  int fg = TextFore(c), bg = c.BackColor();
  Rect line{r.row, r.col, std::min(r.rows, 1), r.cols};
  p.Fill(line, ' ', fg, bg);
  int width = std::max(r.cols - 1, 0);
  const std::string& text = c.Text();
  for (int i = 0; i < width; ++i) {
    bool in_text = i < static_cast<int>(text.size());
    uint8_t ch = in_text ? static_cast<uint8_t>(text[i]) : ' ';
    bool inverted = focused && (in_text || i == 0);
    p.Put(r.row, r.col + i, ch, inverted ? bg : fg, inverted ? fg : bg);
  }
  p.Put(r.row, r.col + r.cols - 1, cp437::kArrowDown, bg, fg);
}

void PaintContainer(Painter& p, const Control& c, const Rect& r, int hotkey) {
  p.Fill(r, ' ', c.ForeColor(), c.BackColor());
  if (c.Kind() == ControlKind::kFrame || c.GetBorderStyle() != BorderStyle::kNone) {
    p.Box(r, c.GetBorderStyle() == BorderStyle::kDouble ? kDouble : kSingle, TextFore(c),
          c.BackColor());
  }
  if (c.Kind() == ControlKind::kFrame && !c.Caption().empty()) {
    int key_pos = -1;
    std::string text = ShownCaption(c, &key_pos);
    p.Caption(r.row, r.col + 1, text, key_pos, TextFore(c), c.BackColor(), hotkey,
              std::max(r.cols - 2, 0));
  }
}

void PaintControl(CellBuffer& buf, Form& form, const Control& c, const ScreenSettings& s,
                  bool active) {
  if (c.Kind() == ControlKind::kTimer || !c.Visible()) return;
  Rect r = ScreenRect(c);
  Painter p(buf, ClipRect(c));
  bool focused = active && form.ActiveControl() == &c;
  switch (c.Kind()) {
    case ControlKind::kLabel:
      PaintLabel(p, c, r, s.hotkey);
      break;
    case ControlKind::kTextBox:
      PaintTextBox(p, c, r, focused);
      break;
    case ControlKind::kCommandButton:
      PaintButton(p, c, r, focused, s);
      break;
    case ControlKind::kOptionButton:
    case ControlKind::kCheckBox:
      PaintChoice(p, c, r, focused, s.hotkey);
      break;
    case ControlKind::kComboBox:
      PaintCombo(p, c, r, focused);
      break;
    case ControlKind::kFrame:
    case ControlKind::kPictureBox:
      PaintContainer(p, c, r, s.hotkey);
      break;
    case ControlKind::kTimer:
      break;
  }
}

// Containers first, each followed by what it holds, then the other
// controls, so labels lie over the borders of the frames beside them.
void PaintChildren(CellBuffer& buf, Form& form, const Control* container, const ScreenSettings& s,
                   bool active) {
  for (const auto& c : form.Controls()) {
    if (c->Container() != container || !c->IsContainer() || !c->Visible()) continue;
    PaintControl(buf, form, *c, s, active);
    PaintChildren(buf, form, c.get(), s, active);
  }
  for (const auto& c : form.Controls()) {
    if (c->Container() != container || c->IsContainer()) continue;
    PaintControl(buf, form, *c, s, active);
  }
}

void PaintForm(CellBuffer& buf, Form& form, const ScreenSettings& s, bool active) {
  Rect r{form.Top(), form.Left(), form.Height(), form.Width()};
  Painter p(buf, Rect{0, 0, buf.rows(), buf.columns()});
  if (s.three_d) {
    p.Shade(Rect{r.row + 1, r.col + r.cols, r.rows, 2});
    p.Shade(Rect{r.row + r.rows, r.col + 2, 1, r.cols});
  }
  p.Fill(r, ' ', form.ForeColor(), form.BackColor());
  if (form.GetBorderStyle() != BorderStyle::kNone) {
    const BoxChars& b = form.GetBorderStyle() == BorderStyle::kDouble ? kDouble : kSingle;
    p.Box(r, b, form.ForeColor(), form.BackColor());
    if (!form.Caption().empty() && r.cols > 4) {
      // The top border is the title bar.
      for (int c = r.col + 1; c < r.col + r.cols - 1; ++c) {
        p.Put(r.row, c, b.h, s.titlebar_fore, s.titlebar_back);
      }
      std::string title = form.Caption();
      if (title.front() != ' ') title = " " + title;
      if (title.back() != ' ') title += " ";
      int room = r.cols - 2;
      int len = std::min(static_cast<int>(title.size()), room);
      int col = r.col + 1 + (room - len) / 2;
      int fg = active ? s.titlebar_fore : kDarkGrey;
      if (fg == s.titlebar_back) fg = s.titlebar_fore;
      p.Text(r.row, col, title, fg, s.titlebar_back, len);
    }
  }
  PaintChildren(buf, form, nullptr, s, active);
}

void PaintDropDown(CellBuffer& buf, Form& form) {
  Control* list = form.dropped();
  if (!list) return;
  Rect r = DropDownRect(form);
  Painter p(buf, Rect{0, 0, buf.rows(), buf.columns()});
  int n = list->ListCount();
  int first = std::clamp(form.dropped_highlight() - r.rows + 1, 0, std::max(n - r.rows, 0));
  int fg = list->ForeColor(), bg = list->BackColor();
  for (int i = 0; i < r.rows; ++i) {
    int k = first + i;
    bool hi = k == form.dropped_highlight();
    Rect line{r.row + i, r.col, 1, r.cols};
    p.Fill(line, ' ', hi ? bg : fg, hi ? fg : bg);
    if (k < n) p.Text(line.row, line.col, list->List(k), hi ? bg : fg, hi ? fg : bg, r.cols);
  }
}

}  // namespace

Rect DropDownRect(const Form& form) {
  const Control* list = form.dropped();
  if (!list) return Rect{};
  Rect r = ScreenRect(*list);
  int rows = std::clamp(list->ListCount(), 1, kMaxDropRows);
  int screen_rows = form.runtime() ? form.runtime()->ScreenRows() : 25;
  int top = r.row + 1;
  if (top + rows > screen_rows && r.row - rows >= 0) top = r.row - rows;
  return Rect{top, r.col, rows, r.cols};
}

Caret PaintScreen(CellBuffer& frame, const PaintInput& in) {
  const ScreenSettings& s = *in.settings;
  frame.Fill(Cell{static_cast<uint8_t>(s.desktop_pattern & 0xff), Col(s.desktop_fore),
                  Col(s.desktop_back)});
  Caret caret;
  if (in.forms_hidden) return caret;
  if (in.active) {
    // Keep the caret of the focused text box inside its visible part.
    Control* box = in.active->ActiveControl();
    if (box && box->Kind() == ControlKind::kTextBox) {
      int width = TextAreaWidth(*box);
      int scroll = std::min(box->scroll(), box->caret());
      if (box->caret() - scroll >= width) scroll = box->caret() - width + 1;
      box->set_scroll(std::max(scroll, 0));
    }
  }
  for (Form* f : *in.forms) {
    if (f->Visible()) PaintForm(frame, *f, s, f == in.active);
  }
  if (!in.active) return caret;
  PaintDropDown(frame, *in.active);
  return FocusCursor(in.active, frame);
}

}  // namespace orderkit::forms
