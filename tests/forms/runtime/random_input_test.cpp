// Any sequence of keys and clicks leaves every control in a sound state.
#include <gtest/gtest.h>

#include <random>

#include "forms/runtime/memory_screen.h"

namespace orderkit::forms {
namespace {

using K = ControlKind;

// Builds one form with many kinds of control, then feeds it 20,000 pseudo-random keys, clicks and
// clock advances, handling the events after each one and checking text, selection, list, option
// group and focus before the next. Handlers set at load change controls during that input, so the
// checks cover changes made by code as well as by the user.
TEST(RandomInput, KeysAndClicksNeverBreakAForm) {
  MemoryRig rig;
  Form f("All");
  f.design = [](Form& d) {
    d.Move(2, 1, 76, 23);
    d.SetCaption("All kinds");
    Control& frame = d.Add(K::kFrame, "Frame1", 0, 1, 1, 8, 40, "&Frame", 20);
    d.Add(K::kLabel, "Label1", 0, 0, 1, 2, 10, "&Name: and more", 0, &frame);
    // The limit of 12 is the one the loop checks; the box is 8 wide, so its text can outgrow it.
    d.Add(K::kTextBox, "Text1", 0, 0, 12, 1, 8, "", 1, &frame).SetMaxLength(12);
    d.Add(K::kTextBox, "Text1", 1, 2, 12, 1, 8, "", 2, &frame).SetBorderStyle(BorderStyle::kNone);
    d.Add(K::kOptionButton, "Option1", 0, 4, 1, 1, 12, "&One", 3, &frame);
    // The group must start with one option chosen, since the loop demands exactly one from the
    // first step.
    d.Add(K::kOptionButton, "Option1", 1, 5, 1, 1, 12, "&Two", 4, &frame).SetValue(-1);
    Control& pic = d.Add(K::kPictureBox, "Picture1", 0, 10, 1, 5, 40, "", -1);
    d.Add(K::kCheckBox, "Check1", 0, 0, 1, 1, 20, "Chec&k", 5, &pic);
    Control& list = d.Add(K::kComboBox, "Combo1", 0, 2, 1, 1, 20, "", 6, &pic);
    for (const char* s :
         {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta", "Eta", "Theta", "Iota", "Kappa"}) {
      list.AddItem(s);
    }
    d.Add(K::kCommandButton, "IDOK", kNoIndex, 17, 10, 3, 12, "&OK", 7).SetDefault(true);
    d.Add(K::kCommandButton, "IDCANCEL", kNoIndex, 17, 30, 3, 12, "&Cancel", 8).SetCancel(true);
    d.Add(K::kTimer, "Timer1", kNoIndex, 0, 0, 0, 0).SetInterval(55);
  };
  int clicks = 0;
  f.on_load = [&](Form& d) {
    // Runs before the Check1 handler is set below, which replaces this one, so clicks on Check1
    // are not counted.
    for (const auto& c : d.Controls()) c->on_click = [&](Control&) { ++clicks; };
    d.Ctl("Text1", 1).on_key_press = [](Control&, int16_t& key) {
      if (key == 'q') key = 0;
      if (key == 'w') key = 'W';
    };
    d.Ctl("Check1", 0).on_click = [&d](Control& c) {
      // Checking the box can disable a text box in mid-run, which the focus check below must
      // survive.
      d.Ctl("Text1", 0).SetEnabled(c.Value() == 0);
    };
    d.Ctl("Timer1").on_timer = [&d](Control&) {
      d.Ctl("Label1", 0).SetCaption(d.Ctl("Label1", 0).Caption() + ".");
    };
  };
  f.Show();
  const int32_t specials[] = {kKeyTab,     kKeyBackTab, kKeyEnter,   kKeyEsc,     kKeyBackspace,
                              kKeyDelete,  kKeyUp,      kKeyDown,    kKeyLeft,    kKeyRight,
                              kKeyHome,    kKeyEnd,     kKeyAltDown, kKeyF4,      ' ',
                              AltKey('f'), AltKey('n'), AltKey('o'), AltKey('k'), AltKey('t')};
  // The fixed seed makes a run repeatable, so the step number in a failure leads back to the same
  // input.
  std::mt19937 rng(1234);
  for (int i = 0; i < 20000; ++i) {
    // Of ten values, 0-3 send a raw code, 4-7 a special key, 8 a click and 9 moves the clock.
    int pick = static_cast<int>(rng() % 10);
    if (pick < 4) {
      rig.screen->PushKey(static_cast<int32_t>(rng() % 256));
    } else if (pick < 8) {
      rig.screen->PushKey(specials[rng() % std::size(specials)]);
    } else if (pick < 9) {
      rig.screen->PushClick(static_cast<int>(rng() % 25), static_cast<int>(rng() % 80));
    } else {
      rig.clock.Advance(static_cast<int64_t>(rng() % 200));
    }
    if (i % 50 == 0 && !f.Visible()) f.Show();  // OK and Cancel hide nothing here
    rig.runtime->DoEvents();
    for (const auto& c : f.Controls()) {
      int len = static_cast<int>(c->Text().size());
      ASSERT_GE(c->SelStart(), 0);
      ASSERT_LE(c->SelStart() + c->SelLength(), len) << c->Name() << " at step " << i;
      ASSERT_LE(c->caret(), len);
      if (c->Kind() == K::kComboBox) {
        // Only the upper bound is checked, so a negative index passes.
        ASSERT_LT(c->ListIndex(), c->ListCount());
      }
      if (c->Kind() == K::kTextBox && c->Index() == 0) {
        ASSERT_LE(len, 12);
      }
    }
    int selected = 0;
    // Counts non-zero values instead of adding them, as a chosen option may hold -1.
    for (Control* o : f.Array("Option1")) selected += o->Value() != 0;
    ASSERT_EQ(selected, 1) << "exactly one option of the group at step " << i;
    Control* focus = f.ActiveControl();
    if (focus) {
      ASSERT_TRUE(focus->CanFocus()) << focus->Name() << " at step " << i;
    }
  }
  // Guards against a run whose input reached no control.
  EXPECT_GT(clicks, 0);
  EXPECT_EQ(f.Ctl("Text1", 1).Text().find('q'), std::string::npos);
}

}  // namespace
}  // namespace orderkit::forms
