#include "forms/prefix_form.h"

#include <string>

#include "base/settings.h"
#include "forms/colors.h"
#include "forms/dialogs.h"
#include "forms/runtime/keys.h"

namespace orderkit::forms {

namespace {

void DesignPrefix(Form& f, Dialogs& dialogs) {
  f.Move(f.Left(), f.Top(), 55, 22);
  f.SetCaption(" Telephone Setup ");

  f.Add(ControlKind::kLabel, "Label1", 3, 1, 1, 4, 51,
        "If you need to dial a '9' or another number to reach an outside line before making a "
        "call, please enter the number or numbers to dial in the box below.  Otherwise, leave "
        "this field blank.",
        0)
      .SetAlignment(Alignment::kCenter);
  f.Add(ControlKind::kLabel, "Label1", 0, 6, 6, 1, 20, "&Dialing prefix:", 6);
  Control& prefix = f.Add(ControlKind::kTextBox, "Text1", 0, 6, 27, 1, 9, "", 1);
  prefix.SetBorderStyle(BorderStyle::kNone);
  f.Add(ControlKind::kLabel, "Label1", 1, 8, 0, 1, 53, "Select your phone line's dial type:", 7)
      .SetAlignment(Alignment::kCenter);
  Control& tone = f.Add(ControlKind::kOptionButton, "Option1", 0, 10, 12, 1, 12, "&Tone", 2);
  Control& pulse = f.Add(ControlKind::kOptionButton, "Option1", 1, 10, 27, 1, 12, "&Pulse", 3);
  pulse.SetValue(-1);
  f.Add(ControlKind::kLabel, "Label1", 2, 12, 1, 2, 50,
        "If you need to dial a '1' before calling toll-free '800' numbers, please check the box "
        "below.",
        8)
      .SetAlignment(Alignment::kCenter);
  Control& check = f.Add(ControlKind::kCheckBox, "Check1", 0, 15, 3, 1, 47,
                         "Require a '1' before dialing '&800' numbers", 4);
  check.SetValue(1);
  Control& ok = f.Add(ControlKind::kCommandButton, "IDOK", kNoIndex, 17, 20, 3, 12, "&Continue", 5);

  prefix.on_key_press = [&f, &dialogs](Control& box, int16_t& key) {
    if (key == kKeyEnter) {
      key = 0;
      Control& tone_button = f.Ctl("Option1", 0);
      (tone_button.Value() ? tone_button : f.Ctl("Option1", 1)).SetFocus();
      return;
    }
    // Tab is focus movement, never typing.
    if (!IsCharKey(key) || key == kKeyTab) return;
    if (static_cast<int>(box.Text().size()) >= kMaxPrefixLength && key != kKeyBackspace &&
        key != kKeyDelete) {
      dialogs.AlertBeep();
      key = 0;
    }
  };
  auto enter_to = [&f](const char* name, int16_t index) {
    return [&f, name, index](Control&, int16_t& key) {
      if (key != kKeyEnter) return;
      key = 0;
      f.Ctl(name, index).SetFocus();
    };
  };
  tone.on_key_press = enter_to("Check1", 0);
  pulse.on_key_press = enter_to("Check1", 0);
  check.on_key_press = enter_to("IDOK", kNoIndex);

  ok.on_click = [&f, &dialogs](Control&) {
    // The three keys are one rewrite; a failure is told, and the form
    // closes all the same.
    if (platform::Outcome w =
            SaveTelephoneSettings(f.Ctl("Text1", 0).Text(), f.Ctl("Option1", 0).Value() ? "1" : "0",
                                  f.Ctl("Check1", 0).Value() == 1 ? "1" : "0", dialogs.Telephone());
        !w)
      dialogs.MessageBox(w.text);
    f.Hide();
  };
}

void LoadPrefix(Form& f, const TelephoneSettings& telephone) {
  f.SetTag("PREFIX");  // a load starts with an empty tag
  ApplyColors(f);
  f.Ctl("IDOK").SetBackColor(ColorScheme().dialog_back);
  CenterFormTruncated(f);

  // A key that is absent leaves the design as it is.
  if (telephone.toll_free_prefix) f.Ctl("Text1", 0).SetText(*telephone.toll_free_prefix);
  if (const auto& type = telephone.dial_type)
    f.Ctl("Option1", type->starts_with('1') ? 0 : 1).SetValue(-1);
  if (const auto& one = telephone.require_one)
    f.Ctl("Check1", 0).SetValue(one->starts_with('1') ? 1 : 0);
}

}  // namespace

void PreparePrefix(Form& form, Dialogs& dialogs) {
  form.design = [&dialogs](Form& f) { DesignPrefix(f, dialogs); };
  form.on_load = [&dialogs](Form& f) { LoadPrefix(f, dialogs.Telephone()); };
}

TelephoneSettings Dialogs::ShowTelephoneSetup(const TelephoneSettings& shown) {
  telephone_ = shown;
  prefix_.ShowModal();
  return telephone_;
}

}  // namespace orderkit::forms
