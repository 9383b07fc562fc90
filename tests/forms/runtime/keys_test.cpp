// Keys: filters that replace or discard them, text editing, default and
// cancel buttons, access keys, and the modal loop they end.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "forms/runtime/memory_screen.h"

namespace orderkit::forms {
namespace {

using K = ControlKind;

struct KeyFixture : ::testing::Test {
  MemoryRig rig;
  Form form{"Keys"};
  Control* state = nullptr;
  Control* other = nullptr;
  Control* ok = nullptr;
  Control* cancel = nullptr;
  std::vector<std::string> pressed;
  std::vector<int> seen_keys;

  void SetUp() override {
    form.Move(0, 0, 60, 20);
    state = &form.Add(K::kTextBox, "Text1", 7, 1, 1, 1, 5, "", 0);
    other = &form.Add(K::kTextBox, "Text1", 8, 3, 1, 1, 10, "", 1);
    ok = &form.Add(K::kCommandButton, "IDOK", kNoIndex, 10, 1, 3, 12, "&Order", 2);
    cancel = &form.Add(K::kCommandButton, "IDCANCEL", kNoIndex, 10, 20, 3, 12, "&Cancel", 3);
    ok->on_click = [this](Control&) { pressed.push_back("ok"); };
    cancel->on_click = [this](Control&) { pressed.push_back("cancel"); };
    // Like the state field: upper-cases letters, refuses digits and spaces.
    state->on_key_press = [this](Control&, int16_t& key) {
      seen_keys.push_back(key);
      if (key >= 'a' && key <= 'z') key = static_cast<int16_t>(key - 'a' + 'A');
      if ((key >= '0' && key <= '9') || key == ' ') key = 0;
    };
    form.Show();
  }
  void Type(std::string_view text) {
    rig.screen->PushText(text);
    rig.runtime->DoEvents();
  }
  void Key(int32_t key) {
    rig.screen->PushKey(key);
    rig.runtime->DoEvents();
  }
};

TEST_F(KeyFixture, AFilterReplacesAndDiscardsKeys) {
  Type("n1 y-");
  EXPECT_EQ(state->Text(), "NY-");
  EXPECT_EQ(seen_keys, (std::vector<int>{'n', '1', ' ', 'y', '-'}));
}

TEST_F(KeyFixture, BackspaceIsEightAndDeleteIs127AndBothEdit) {
  Type("abcd");
  Key(kKeyLeft);
  Key(kKeyLeft);
  Key(kKeyBackspace);  // removes B
  EXPECT_EQ(state->Text(), "ACD");
  Key(kKeyDelete);  // removes C
  EXPECT_EQ(state->Text(), "AD");
  EXPECT_EQ(seen_keys.back(), 127);
  EXPECT_EQ(seen_keys[seen_keys.size() - 2], 8);
}

TEST_F(KeyFixture, TypingReplacesTheSelection) {
  state->SetText("ABCDE");
  state->SetSelStart(0);
  state->SetSelLength(100);
  EXPECT_EQ(state->SelLength(), 5) << "the selection is kept inside the text";
  Type("x");
  EXPECT_EQ(state->Text(), "X");
}

TEST_F(KeyFixture, EnterWithoutADefaultButtonReachesTheKeyPressHandler) {
  Key(kKeyEnter);
  EXPECT_EQ(seen_keys, (std::vector<int>{13}));
  EXPECT_TRUE(pressed.empty());
}

TEST_F(KeyFixture, EnterPressesTheDefaultButtonUnlessAnotherButtonHasTheFocus) {
  ok->SetDefault(true);
  Key(kKeyEnter);
  EXPECT_EQ(pressed, (std::vector<std::string>{"ok"}));
  EXPECT_TRUE(seen_keys.empty()) << "the default button takes Enter before the field";
  cancel->SetFocus();
  Key(kKeyEnter);
  Key(' ');
  EXPECT_EQ(pressed, (std::vector<std::string>{"ok", "cancel", "cancel"}));
}

TEST_F(KeyFixture, EscPressesTheCancelButtonOnlyWhenThereIsOne) {
  Key(kKeyEsc);
  EXPECT_TRUE(pressed.empty());
  EXPECT_EQ(seen_keys, (std::vector<int>{27}));
  cancel->SetCancel(true);
  Key(kKeyEsc);
  EXPECT_EQ(pressed, (std::vector<std::string>{"cancel"}));
  EXPECT_EQ(seen_keys.size(), 1u) << "a cancel button takes Esc before the field";
}

TEST_F(KeyFixture, AltLetterPressesTheButtonWithThatAccessKey) {
  Key(AltKey('c'));
  EXPECT_EQ(pressed, (std::vector<std::string>{"cancel"}));
  EXPECT_EQ(form.ActiveControl(), cancel);
  Key(AltKey('O'));
  EXPECT_EQ(pressed, (std::vector<std::string>{"cancel", "ok"}));
  Key(AltKey('z'));
  EXPECT_EQ(pressed.size(), 2u);
}

TEST_F(KeyFixture, AltLetterOfALabelFocusesTheControlAfterIt) {
  // As on the telephone form: the label comes last in the tab order, so
  // the control after it is the first one.
  form.Add(K::kLabel, "Label1", 0, 3, 12, 1, 10, "&Dialing:", 6);
  other->SetTabIndex(1);
  state->SetTabIndex(4);
  Key(AltKey('d'));
  EXPECT_EQ(form.ActiveControl(), other);
}

TEST_F(KeyFixture, ATextWiderThanTheBoxScrollsToKeepTheCaretInView) {
  other->SetFocus();
  Type("0123456789abcdef");
  EXPECT_EQ(other->Text(), "0123456789abcdef");
  // The box has a border: 8 cells of text between [ and ], the last one
  // kept for the caret after the text.
  EXPECT_EQ(rig.screen->Text(4, 2, 10), "[9abcdef ]");
  EXPECT_TRUE(rig.screen->caret().visible);
  EXPECT_EQ(rig.screen->caret().row, 4);
  EXPECT_EQ(rig.screen->caret().col, 3 + 7);
  Key(kKeyHome);
  EXPECT_EQ(rig.screen->Text(4, 2, 10), "[01234567]");
  EXPECT_EQ(rig.screen->caret().col, 3);
}

TEST_F(KeyFixture, MaxLengthRefusesFurtherCharactersButNotBackspace) {
  state->SetMaxLength(2);
  Type("abc");
  EXPECT_EQ(state->Text(), "AB");
  EXPECT_EQ(rig.screen->beeps(), 1);
  Key(kKeyBackspace);
  EXPECT_EQ(state->Text(), "A");
}

TEST(Modal, ShowModalReturnsWhenAHandlerHidesTheForm) {
  MemoryRig rig;
  Form form("Modal");
  form.Move(10, 5, 40, 10);
  Control& yes = form.Add(K::kCommandButton, "IDYES", kNoIndex, 4, 2, 3, 10, "&Yes", 1);
  yes.SetDefault(true);
  yes.on_click = [&](Control& c) {
    form.SetTag(c.Caption());
    form.Hide();
  };
  rig.screen->PushText("xyz");  // nothing takes these
  rig.screen->PushKey(kKeyEnter);
  form.ShowModal();
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(form.Tag(), "&Yes");
}

TEST(Modal, InputScriptedAfterTheAnswerWaitsForTheCodeAfterTheModalDisplay) {
  MemoryRig rig;
  Form main("Main"), box("Box");
  main.Move(0, 0, 80, 25);
  Control& field = main.Add(K::kTextBox, "Text1", 0, 1, 1, 1, 20, "", 0);
  Control& next = main.Add(K::kTextBox, "Text1", 1, 3, 1, 1, 20, "", 1);
  box.Move(20, 8, 40, 10);
  box.Add(K::kCommandButton, "OK", kNoIndex, 4, 10, 3, 10, "OK", 0).SetDefault(true);
  box.Ctl("OK").on_click = [&](Control&) { box.Hide(); };
  field.on_key_press = [&](Control&, int16_t& key) {
    if (key != kKeyEnter) return;
    key = 0;
    box.ShowModal();
    next.SetFocus();  // the code after the box decides where typing goes
  };
  main.Show();
  rig.screen->PushKey(kKeyEnter);  // opens the box
  rig.screen->PushKey(kKeyEnter);  // answers it
  rig.screen->PushText("ab");
  rig.runtime->DoEvents();
  EXPECT_EQ(field.Text(), "");
  EXPECT_EQ(next.Text(), "ab");
}

TEST(Modal, OtherFormsTakeNoClicksWhileAModalFormIsUp) {
  MemoryRig rig;
  Form back("Back"), box("Box");
  back.Move(0, 0, 80, 25);
  int back_clicks = 0;
  Control& button = back.Add(K::kCommandButton, "B", kNoIndex, 0, 0, 3, 10, "B", 0);
  button.on_click = [&](Control&) { ++back_clicks; };
  back.Show();
  box.Move(30, 10, 20, 8);
  Control& ok = box.Add(K::kCommandButton, "OK", kNoIndex, 2, 4, 3, 10, "OK", 0);
  ok.on_click = [&](Control&) { box.Hide(); };
  rig.screen->PushClick(2, 3);    // on the back form's button
  rig.screen->PushClick(14, 36);  // on OK
  box.ShowModal();
  EXPECT_EQ(back_clicks, 0);
  EXPECT_FALSE(box.Visible());
  rig.screen->PushClick(2, 3);
  rig.runtime->DoEvents();
  EXPECT_EQ(back_clicks, 1);
}

TEST(PlainBox, ShowsTheTextAndClosesOnEnter) {
  MemoryRig rig;
  bool seen = false;
  rig.screen->PushCall([&] {
    int text_row = 0, ok_row = 0, col = 0;
    seen = rig.screen->Find("Alternate", &text_row, &col) &&
           rig.screen->Find("OK", &ok_row, &col) && ok_row > text_row;
  });
  rig.screen->PushKey(kKeyEnter);
  rig.runtime->MsgBox("Alternate");
  EXPECT_TRUE(seen);
  EXPECT_FALSE(rig.screen->Find("Alternate", nullptr, nullptr));
}

}  // namespace
}  // namespace orderkit::forms
