#include "forms/colors.h"

#include "forms/runtime/layout.h"
#include "forms/runtime/runtime.h"

namespace orderkit::forms {

ScreenSettings ColorScheme() {
  const Runtime* rt = Runtime::Installed();
  return rt ? rt->screen_settings() : ScreenSettings{};
}

namespace {

// Walks elements 0 to 100 of one array. A colour out of range leaves an
// error standing, and the next existence test sees it and ends the walk.
void WalkArray(Form& form, const char* name, int fore, int back) {
  bool error = false;
  for (int16_t i = 0; i <= 100; ++i) {
    Control* c = form.Find(name, i);
    if (c == nullptr || error) return;
    if (IsColor(fore)) {
      c->SetForeColor(fore);
    } else {
      error = true;
    }
    if (IsColor(back)) {
      c->SetBackColor(back);
    } else {
      error = true;
    }
  }
}

}  // namespace

void SetDesignColors(ScreenSettings& settings) {
  const bool whole = IsColor(settings.dialog_fore) && IsColor(settings.dialog_back);
  const ScreenSettings design;
  settings.fore = whole ? settings.dialog_fore : design.fore;
  settings.back = whole ? settings.dialog_back : design.back;
}

void ApplyColors(Form& form) {
  const ScreenSettings k = ColorScheme();
  static constexpr const char* kDialogArrays[] = {"FRAME1", "LABEL1",  "PICTURE1",
                                                  "CHECK1", "OPTION1", "COMBO1"};
  for (const char* name : kDialogArrays) {
    WalkArray(form, name, k.dialog_fore, k.dialog_back);
  }
  WalkArray(form, "TEXT1", k.textbox_fore, k.textbox_back);
  form.SetForeColor(k.dialog_fore);
  form.SetBackColor(k.dialog_back);
}

int CenterRounded(int outer, int inner) { return CenterOffset(Centring::kRounded, outer, inner); }

int CenterTruncated(int outer, int inner) {
  return CenterOffset(Centring::kTruncated, outer, inner);
}

void CenterFormRounded(Form& form) { form.CenterOnScreen(Centring::kRounded); }

void CenterFormTruncated(Form& form) { form.CenterOnScreen(Centring::kTruncated); }

}  // namespace orderkit::forms
