#include "forms/runtime/form.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "forms/runtime/form_events.h"
#include "forms/runtime/layout.h"
#include "forms/runtime/runtime.h"

namespace orderkit::forms {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The start of a length placed at `wanted` on a screen of `outer` cells:
// kept when it fits, else shifted the least that makes it fit, and at 0
// when it is longer than the screen.
int KeepOnScreen(int wanted, int length, int outer) {
  if (wanted >= 0 && wanted + length <= outer) return wanted;
  return std::max(std::min(wanted, outer - length), 0);
}

}  // namespace

Form::Form(std::string_view name) : name_(name) {}

Form::~Form() {
  if (runtime_) runtime_->Detach(*this);
}

Control& Form::Add(ControlKind kind, std::string_view name, int16_t index, int row, int col,
                   int rows, int cols, std::string_view caption, int tab_index,
                   Control* container) {
  auto control = std::make_unique<Control>(*this, kind, name, index);
  Control& c = *control;
  controls_.push_back(std::move(control));
  ScreenSettings s;
  if (Runtime* rt = Runtime::Installed()) s = rt->screen_settings();
  c.Move(col, row, cols, rows);
  c.SetCaption(caption);
  c.SetTabIndex(tab_index);
  c.SetContainer(container);
  switch (kind) {
    case ControlKind::kTextBox:
      c.SetForeColor(s.textbox_fore).SetBackColor(s.textbox_back);
      break;
    case ControlKind::kCommandButton:
      c.SetForeColor(s.fore).SetBackColor(s.button);
      break;
    default:
      c.SetForeColor(fore_).SetBackColor(back_);
      break;
  }
  if (kind == ControlKind::kPictureBox || kind == ControlKind::kTextBox) {
    c.SetBorderStyle(BorderStyle::kSingle);
  }
  return c;
}

Control* Form::Find(std::string_view name, int16_t index) const {
  for (const auto& c : controls_) {
    if (c->Index() == index && SameName(c->Name(), name)) return c.get();
  }
  return nullptr;
}

Control& Form::Ctl(std::string_view name, int16_t index) {
  if (Control* c = Find(name, index)) return *c;
  std::fprintf(stderr, "forms: form %s has no control %.*s(%d)\n", name_.c_str(),
               static_cast<int>(name.size()), name.data(), index);
  // One spare for every miss, so that earlier references to it stay valid.
  if (!spare_) spare_ = std::make_unique<Control>(*this, ControlKind::kLabel, "spare", kNoIndex);
  spare_->SetVisible(false);
  return *spare_;
}

std::vector<Control*> Form::Array(std::string_view name) const {
  std::vector<Control*> out;
  for (const auto& c : controls_) {
    if (c->Index() >= 0 && SameName(c->Name(), name)) out.push_back(c.get());
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Control* a, const Control* b) { return a->Index() < b->Index(); });
  return out;
}

Form& Form::SetCaption(std::string_view caption) {
  caption_ = caption;
  if (runtime_) runtime_->MarkDirty();
  return *this;
}

Form& Form::SetTag(std::string_view tag) {
  tag_ = tag;
  return *this;
}

Form& Form::Move(int left, int top) { return Move(left, top, width_, height_); }

Form& Form::Move(int left, int top, int width, int height) {
  if (left != left_ || top != top_) {
    Placement placed;
    placed.left = left;
    placed.top = top;
    if (Runtime* rt = Runtime::Installed()) {
      placed.columns = rt->ScreenColumns();
      placed.rows = rt->ScreenRows();
    }
    placement_ = placed;
  }
  left_ = left;
  top_ = top;
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  if (runtime_) runtime_->MarkDirty();
  return *this;
}

Form& Form::CenterOnScreen(Centring rule, int row_offset) {
  Runtime& rt = Rt();
  placement_ = Placement{};
  placement_.centred = true;
  placement_.rule = rule;
  placement_.row_offset = row_offset;
  PlaceCentred(rt.ScreenColumns(), rt.ScreenRows());
  return *this;
}

void Form::PlaceCentred(int columns, int rows) {
  left_ = CenterOffset(placement_.rule, columns, width_);
  top_ = CenterOffset(placement_.rule, rows, height_);
  if (placement_.row_offset != 0) top_ = std::max(top_ + placement_.row_offset, 0);
  placement_.columns = columns;
  placement_.rows = rows;
  if (runtime_) runtime_->MarkDirty();
}

void Form::FitToScreen(int columns, int rows) {
  if (columns == placement_.columns && rows == placement_.rows) return;
  if (placement_.centred) {
    PlaceCentred(columns, rows);
    return;
  }
  const bool unplaced = placement_.columns < 0;
  placement_.columns = columns;
  placement_.rows = rows;
  if (unplaced) return;  // put there before any screen: meant for this one
  left_ = KeepOnScreen(placement_.left, width_, columns);
  top_ = KeepOnScreen(placement_.top, height_, rows);
  if (runtime_) runtime_->MarkDirty();
}

Form& Form::SetForeColor(int color) {
  if (IsColor(color)) fore_ = color;
  if (runtime_) runtime_->MarkDirty();
  return *this;
}

Form& Form::SetBackColor(int color) {
  if (IsColor(color)) back_ = color;
  if (runtime_) runtime_->MarkDirty();
  return *this;
}

Form& Form::SetBorderStyle(BorderStyle border) {
  border_ = border;
  if (runtime_) runtime_->MarkDirty();
  return *this;
}

void Form::Design() {
  if (design) {
    design(*this);
  } else {
    no_design_ = true;
  }
}

void Form::Load() {
  if (loaded_) return;
  Runtime& rt = Rt();
  runtime_ = &rt;
  const ScreenSettings& s = rt.screen_settings();
  // Rebuild from the design; a form without one keeps what its owner built.
  std::vector<std::unique_ptr<Control>> old = std::move(controls_);
  controls_.clear();
  int fore = fore_, back = back_;
  fore_ = s.fore;
  back_ = s.back;
  no_design_ = false;
  designing_ = true;
  Design();
  designing_ = false;
  if (no_design_) {
    controls_ = std::move(old);
    fore_ = fore;
    back_ = back;
  } else {
    retired_ = std::move(old);
    tag_.clear();
    focus_ = nullptr;
  }
  dropped_ = nullptr;
  loaded_ = true;
  rt.Attach(*this);
  // The place from an earlier load may be for another screen size.
  FitToScreen(rt.ScreenColumns(), rt.ScreenRows());
  for (auto& c : controls_) c->set_next_due_ms(0);
  Fire(on_load, *this);
}

void Form::Show() {
  Load();
  if (!loaded_) return;
  bool was_visible = visible_;
  visible_ = true;
  runtime_->BringToFront(*this);
  runtime_->MarkDirty();
  if (!was_visible) {
    if (!focus_ || !focus_->CanFocus()) {
      focus_ = nullptr;
      FocusInitial();
    } else {
      Control* c = focus_;
      Fire(c->on_got_focus, *c);
    }
  }
  // A form appears at once, even when the code that showed it runs on
  // without letting events run.
  if (runtime_ && visible_) runtime_->Refresh();
}

void Form::ShowModal() {
  Show();
  if (!loaded_ || !visible_) return;
  runtime_->RunModal(*this);
}

void Form::Hide() {
  visible_ = false;
  dropped_ = nullptr;
  if (runtime_) runtime_->MarkDirty();
}

void Form::Unload() {
  if (!loaded_) return;
  Hide();
  loaded_ = false;
  Fire(on_unload, *this);
  if (runtime_) runtime_->Detach(*this);
  runtime_ = nullptr;
}

void Form::Detach() {
  visible_ = false;
  loaded_ = false;
  dropped_ = nullptr;
  runtime_ = nullptr;
}

Control* Form::DefaultButton() const {
  for (const auto& c : controls_) {
    if (c->Default() && c->Kind() == ControlKind::kCommandButton) return c.get();
  }
  return nullptr;
}

Control* Form::CancelButton() const {
  for (const auto& c : controls_) {
    if (c->Cancel() && c->Kind() == ControlKind::kCommandButton) return c.get();
  }
  return nullptr;
}

}  // namespace orderkit::forms
