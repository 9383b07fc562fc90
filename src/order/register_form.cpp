#include "order/register_form.h"

#include <array>
#include <string>

#include "base/profile.h"
#include "base/settings.h"
#include "base/state.h"
#include "forms/colors.h"
#include "forms/confirm_cancel.h"
#include "forms/dialogs.h"
#include "order/order_fields.h"
#include "order/order_record.h"
#include "order/validation.h"

namespace orderkit::order {
namespace {

using forms::Alignment;
using forms::Control;
using forms::ControlKind;

constexpr char kMissingEntry[] = "You are missing a required entry.";

Control& TextBox(forms::Form& form, int i) { return form.Ctl("Text1", static_cast<int16_t>(i)); }

void FocusOn(forms::Form& form, const FocusStep& step) {
  switch (step.target) {
    case FocusTarget::kField:
      TextBox(form, step.field).SetFocus();
      break;
    case FocusTarget::kCardType:
      form.Ctl("Combo1", 0).SetFocus();
      break;
    case FocusTarget::kOrderButton:
      form.Ctl("IDOK").SetFocus();
      break;
  }
}

}  // namespace

Register::Register(ProgramState& state, forms::Mouse& mouse, forms::Dialogs& dialogs,
                   const platform::Clock& clock, const ProductSettings& product)
    : forms::Form("Register"),
      state_(state),
      mouse_(mouse),
      dialogs_(dialogs),
      clock_(clock),
      product_(product) {
  on_load = [this](forms::Form&) { OnLoad(); };
}

OrderFormEnd Register::RunModal() {
  end_ = OrderFormEnd::kClosed;
  ShowModal();
  return end_;
}

void Register::Design() {
  Move(0, 0, 80, 25);
  SetCaption(" Ostrel Virus Scan ");

  auto label = [this](int i, Control* in, int row, int col, int rows, int cols, const char* text,
                      int tab, Alignment align = Alignment::kRight) -> Control& {
    return Add(ControlKind::kLabel, "Label1", static_cast<int16_t>(i), row, col, rows, cols, text,
               tab, in)
        .SetAlignment(align);
  };
  // A text box's tag is its key in the order record (order_record.h).
  auto text = [this](int i, Control* in, int row, int col, int cols, const char* tag,
                     int tab) -> Control& {
    return Add(ControlKind::kTextBox, "Text1", static_cast<int16_t>(i), row, col, 1, cols, {}, tab,
               in)
        .SetBorderStyle(forms::BorderStyle::kNone)
        .SetTag(tag);
  };
  auto frame = [this](int i, Control* in, int row, int col, int rows, int cols,
                      int tab) -> Control& {
    return Add(ControlKind::kFrame, "Frame1", static_cast<int16_t>(i), row, col, rows, cols, {},
               tab, in);
  };

  label(0, nullptr, 0, 0, 1, 78, "", 30, Alignment::kCenter);
  label(1, nullptr, 1, 0, 1, 78, "", 20, Alignment::kCenter);
  label(2, nullptr, 2, 0, 1, 78, "", 44, Alignment::kCenter);
  // A blank column over the description and the frame's border; not drawn,
  // so it hides none of the text beneath.
  Add(ControlKind::kLabel, "MaskLabel", forms::kNoIndex, 2, 12, 3, 1, " ", 19).SetVisible(false);

  Control& main = frame(0, nullptr, 3, 0, 17, 78, 21);
  label(3, &main, 0, 1, 1, 11, "First Name:", 22);
  text(0, &main, 0, 13, 17, "201", 0);
  label(4, &main, 0, 32, 1, 3, "MI:", 23);
  text(1, &main, 0, 36, 4, "202", 1);
  label(5, &main, 0, 42, 1, 5, "Last:", 24);
  text(2, &main, 0, 48, 26, "203", 2);
  label(6, &main, 2, 0, 1, 12, "Company:", 31);
  text(3, &main, 2, 13, 21, "204", 3);
  label(7, &main, 4, 0, 1, 12, "Address 1:", 25);
  text(4, &main, 4, 13, 21, "213", 4);
  label(8, &main, 6, 2, 1, 10, "Address 2:", 37);
  text(5, &main, 6, 13, 21, "214", 5);
  label(9, &main, 8, 1, 1, 11, "City:", 26);
  text(6, &main, 8, 13, 21, "215", 6);
  label(10, &main, 10, 0, 1, 12, "State:", 27);
  text(7, &main, 10, 13, 5, "216", 7);
  label(11, &main, 10, 18, 1, 5, "Zip:", 29);
  text(8, &main, 10, 24, 10, "217", 8);
  label(12, &main, 12, 3, 1, 9, "Country:", 28);
  text(9, &main, 12, 13, 21, "218", 9);

  // Each caption label comes after its frame so it is drawn over the
  // frame's top border.
  Control& phone = frame(2, &main, 2, 35, 5, 41, 38);
  label(13, &main, 2, 36, 1, 11, " Telephone ", 43);
  label(14, &phone, 0, 3, 1, 7, "Home:", 39);
  text(10, &phone, 0, 11, 26, "222", 10);
  label(15, &phone, 2, 1, 1, 9, "Business:", 40);
  text(11, &phone, 2, 11, 14, "223", 11);
  label(16, &phone, 2, 26, 1, 4, "ext.", 41);
  text(12, &phone, 2, 31, 6, "224", 12);

  Control& card = frame(1, &main, 7, 35, 8, 41, 32);
  label(17, &main, 7, 36, 1, 25, " Credit Card Information ", 35);
  label(18, &card, 0, 1, 1, 5, "Type:", 36);
  Add(ControlKind::kComboBox, "Combo1", 0, 0, 7, 1, 31, {}, 13, &card).SetTag("1256");
  label(19, &card, 2, 4, 1, 7, "Number:", 33);
  text(13, &card, 2, 12, 26, "1213", 14);
  label(20, &card, 4, 1, 2, 10, "Expiration Month:", 34);
  text(14, &card, 5, 12, 6, "1214", 15);
  label(21, &card, 4, 20, 2, 10, "Expiration Year:", 42);
  text(15, &card, 5, 31, 6, "1215", 16);

  Add(ControlKind::kCommandButton, "IDOK", forms::kNoIndex, 20, 20, 3, 13, "&Order", 17);
  Add(ControlKind::kCommandButton, "IDCANCEL", forms::kNoIndex, 20, 46, 3, 13, "&Cancel", 18)
      .SetCancel(true);

  for (int i = 0; i < kFieldCount; ++i) {
    Control& box = TextBox(*this, i);
    box.on_key_press = [this](Control& c, int16_t& key) { TextKeyPress(c, key); };
    // Entering a field selects it all, so typing replaces it; leaving puts
    // the caret back at the start, so a long entry shows from its beginning.
    box.on_got_focus = [](Control& c) {
      c.SetSelStart(0);
      c.SetSelLength(100);
    };
    box.on_lost_focus = [](Control& c) {
      c.SetSelStart(0);
      c.SetSelLength(0);
    };
  }
  Ctl("Combo1", 0).on_key_press = [this](Control&, int16_t& key) {
    if (key == kKeyEnter) TextBox(*this, kCardNumberField).SetFocus();
  };
  Ctl("IDOK").on_click = [this](Control&) { OrderClick(); };
  Ctl("IDCANCEL").on_click = [this](Control&) { CancelClick(); };
}

void Register::OnLoad() {
  // The run time starts every load with an empty form tag; ConfirmCancel
  // reads it as the context.
  SetTag("REGISTER");
  forms::ApplyColors(*this);
  Ctl("IDOK").SetBackColor(forms::ColorScheme().dialog_back);
  Ctl("IDCANCEL").SetBackColor(forms::ColorScheme().dialog_back);
  forms::CenterFormRounded(*this);

  ReadOrderFieldTable(state_);

  Control& list = Ctl("Combo1", 0);
  for (const CardType& type : kCardTypes) list.AddItem(type.name);

  for (int i = 0; i < 3; ++i)
    Ctl("Label1", static_cast<int16_t>(i)).SetCaption(product_.descriptions[i]);

  LoadOrder(*this);
}

void Register::TextKeyPress(Control& box, int16_t& key) {
  const int i = box.Index();
  if (i < 0 || i >= kFieldCount) return;
  const KeyDecision d = FilterOrderKey(i, box.Text(), key, state_.FieldMaxLength[i]);
  switch (d.verdict) {
    case KeyVerdict::kPass:
      break;
    case KeyVerdict::kReplace:
      key = static_cast<int16_t>(d.key);
      break;
    case KeyVerdict::kRefuse:
      dialogs_.AlertBeep();
      key = 0;
      break;
    case KeyVerdict::kNextField:
      key = 0;
      FocusOn(*this, EnterTarget(i));
      break;
  }
}

void Register::OrderClick() {
  if (!CheckRequired(*this, state_, dialogs_)) return;
  if (!ValidateOrder(*this, clock_, dialogs_)) return;
  // An order that could not be stored completely must not go out: the
  // host would receive the previous record. Its date goes in the same step.
  if (platform::Outcome w = SaveOrder(*this, product_, OrderDateText(clock_.Now())); !w) {
    dialogs_.MessageBox(w.text);
    return;
  }
  state_.OrderSaved = static_cast<int16_t>(state_.OrderSaved + 1);
  end_ = OrderFormEnd::kSaved;
  Hide();
}

void Register::CancelClick() {
  if (!forms::ConfirmCancel(Tag(), state_, mouse_, dialogs_)) return;
  state_.CancelRequested = kTrue;
  if (platform::Outcome w = SaveOrder(*this, product_); !w) dialogs_.MessageBox(w.text);
  end_ = OrderFormEnd::kCancelled;
  Hide();
}

bool CheckRequired(forms::Form& form, const ProgramState& state, forms::Dialogs& dialogs) {
  std::array<std::string, kFieldCount> fields;
  for (int i = 0; i < kFieldCount; ++i) fields[i] = TextBox(form, i).Text();
  FocusStep missing;
  if (!FindMissingEntry(fields, form.Ctl("Combo1", 0).Text(), state, missing)) return true;
  dialogs.MessageBox(kMissingEntry);
  if (missing.target == FocusTarget::kField) TextBox(form, missing.field).SetText("");
  FocusOn(form, missing);
  return false;
}

bool ValidateOrder(forms::Form& form, const platform::Clock& clock, forms::Dialogs& dialogs) {
  const CardEntries entries{TextBox(form, kExpiryMonthField).Text(),
                            TextBox(form, kExpiryYearField).Text(), form.Ctl("Combo1", 0).Text(),
                            TextBox(form, kCardNumberField).Text()};
  ValidationProblem problem;
  if (CheckCardEntries(entries, clock.Now(), problem)) return true;
  dialogs.MessageBox(problem.message);
  if (problem.clear_field) TextBox(form, problem.field).SetText("");
  TextBox(form, problem.field).SetFocus();
  return false;
}

}  // namespace orderkit::order
