// Where the run time puts the terminal cursor after a paint, for each kind
// of control and for the cases with no control to stand on.
#include <gtest/gtest.h>

#include <string>

#include "forms/runtime/cp437.h"
#include "forms/runtime/keys.h"
#include "forms/runtime/memory_screen.h"

namespace orderkit::forms {
namespace {

using K = ControlKind;

struct Cursor {
  bool visible;
  int row, col;
  bool operator==(const Cursor&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Cursor& c) {
  return os << (c.visible ? "visible" : "hidden") << " at row " << c.row << ", column " << c.col;
}

Cursor CursorOf(const MemoryScreen& screen) {
  return Cursor{screen.caret().visible, screen.caret().row, screen.caret().col};
}

// A form at column 10, row 2 (client area from column 11, row 3).
struct CursorFixture : ::testing::Test {
  CursorFixture() {
    form.Move(10, 2, 50, 16);
    form.SetCaption("Cursor");
  }
  void Key(int32_t key) {
    rig.screen->PushKey(key);
    rig.runtime->DoEvents();
  }
  Cursor Now() const { return CursorOf(*rig.screen); }
  MemoryRig rig;
  Form form{"CursorForm"};
};

TEST_F(CursorFixture, EachKindOfControlHasItsCell) {
  Control& button = form.Add(K::kCommandButton, "Go", kNoIndex, 0, 0, 3, 12, "Sa&ve", 0);
  Control& plain = form.Add(K::kCommandButton, "Plain", kNoIndex, 0, 14, 3, 12, "Close", 1);
  Control& flat = form.Add(K::kCommandButton, "Flat", kNoIndex, 4, 0, 1, 8, "&Help", 2);
  Control& frame = form.Add(K::kFrame, "Frame1", 0, 6, 0, 4, 20);
  Control& option = form.Add(K::kOptionButton, "Option1", 0, 0, 1, 1, 12, "&Tone", 3, &frame);
  Control& check = form.Add(K::kCheckBox, "Check1", 0, 10, 2, 1, 20, "&Require", 4);
  Control& tall = form.Add(K::kCheckBox, "Check1", 1, 11, 2, 3, 20, "Tall", 5);
  Control& list = form.Add(K::kComboBox, "Combo1", 0, 6, 22, 1, 15, {}, 6);
  Control& box = form.Add(K::kTextBox, "Text1", 0, 4, 22, 1, 10, {}, 7);
  for (const char* item : {"Visa", "MasterCard", "Discover"}) list.AddItem(item);
  list.SetListIndex(1);
  box.SetText("abc");
  form.Show();
  struct Case {
    Control* focus;
    int row, col;
    int under;
  } cases[] = {
      // Three rows: the caption on the middle one, on its access letter.
      {&button, 4, 11 + (12 - 4) / 2 + 2, 'v'},
      // No access letter: its first letter.
      {&plain, 4, 11 + 14 + (12 - 5) / 2, 'C'},
      // One row, no border: the caption fills the row.
      {&flat, 7, 11 + (8 - 4) / 2, 'H'},
      // The mark between the brackets, inside the frame's border.
      {&option, 10, 11 + 1 + 1 + 1, cp437::kBullet},
      {&check, 13, 11 + 2 + 1, ' '},
      {&tall, 15, 11 + 2 + 1, ' '},
      // The list's one row: its chosen entry's first letter.
      {&list, 9, 11 + 22, 'M'},
      // The caret of a text box with a border: after the "[".
      {&box, 7, 11 + 22 + 1 + 0, 'a'},
  };
  for (const Case& c : cases) {
    c.focus->SetFocus();
    if (c.focus == &box) Key(kKeyHome);
    rig.runtime->DoEvents();
    EXPECT_EQ(Now(), (Cursor{true, c.row, c.col})) << c.focus->Name();
    EXPECT_EQ(rig.screen->At(c.row, c.col).ch, c.under)
        << c.focus->Name() << ": [" << rig.screen->RowText(c.row) << "]";
  }
}

TEST_F(CursorFixture, AnOpenListPutsItOnTheHighlightedEntry) {
  Control& list = form.Add(K::kComboBox, "Combo1", 0, 0, 2, 1, 15, {}, 0);
  for (const char* item : {"Visa", "MasterCard", "Discover"}) list.AddItem(item);
  form.Show();
  Key(kKeyAltDown);
  // The entries open under the list's row 3, from row 4.
  EXPECT_EQ(Now(), (Cursor{true, 4, 13}));
  Key(kKeyDown);
  Key(kKeyDown);
  EXPECT_EQ(Now(), (Cursor{true, 6, 13}));
  EXPECT_EQ(rig.screen->Text(6, 13, 8), "Discover");
  Key(kKeyEnter);
  EXPECT_EQ(Now(), (Cursor{true, 3, 13})) << "closed, on the list's row again";
}

TEST_F(CursorFixture, WithNothingToFocusItStandsOnTheFirstLineOfText) {
  form.Add(K::kLabel, "Label1", 1, 5, 4, 1, 30, "Second line");
  // Centred in 30 columns and starting with spaces: its first letter.
  form.Add(K::kLabel, "Label1", 0, 2, 4, 2, 30, "  Please wait.").SetAlignment(Alignment::kCenter);
  form.Add(K::kLabel, "Label1", 2, 1, 4, 1, 30, "   ");
  form.Show();
  const int col = 11 + 4 + (30 - 14) / 2 + 2;
  EXPECT_EQ(Now(), (Cursor{true, 5, col}));
  EXPECT_EQ(rig.screen->At(5, col).ch, 'P');
}

TEST_F(CursorFixture, WithoutTextEitherItStandsOnTheTitle) {
  form.Show();
  int row = -1, col = -1;
  ASSERT_TRUE(rig.screen->Find(" Cursor ", &row, &col));
  EXPECT_EQ(Now(), (Cursor{true, row, col + 1}));
}

TEST_F(CursorFixture, AFocusThatGoesAwayLeavesItOnTheText) {
  form.Add(K::kLabel, "Label1", 0, 0, 0, 1, 20, "Sending");
  Control& button = form.Add(K::kCommandButton, "IDCANCEL", kNoIndex, 4, 4, 3, 12, "&Cancel", 0);
  form.Show();
  EXPECT_EQ(Now(), (Cursor{true, 8, 11 + 4 + 3}));
  button.SetEnabled(false);
  rig.runtime->DoEvents();
  EXPECT_EQ(Now(), (Cursor{true, 3, 11}));
}

TEST_F(CursorFixture, ARefusedKeyLeavesItWhereItWas) {
  Control& box = form.Add(K::kTextBox, "Text1", 0, 0, 0, 1, 10, {}, 0);
  Control& button = form.Add(K::kCommandButton, "OK", kNoIndex, 4, 4, 3, 12, "OK", 1);
  box.SetMaxLength(3);
  form.Show();
  Key('a');
  Key('b');
  Key('c');
  const Cursor full = Now();
  Key('d');
  EXPECT_EQ(rig.screen->beeps(), 1);
  EXPECT_EQ(Now(), full);
  EXPECT_EQ(full, (Cursor{true, 3, 11 + 1 + 3}));
  button.SetFocus();
  rig.runtime->DoEvents();
  const Cursor on_button = Now();
  EXPECT_EQ(on_button, (Cursor{true, 8, 11 + 4 + (12 - 2) / 2}));
  Key('x');
  Key(kKeyF1);
  EXPECT_EQ(Now(), on_button);
}

TEST_F(CursorFixture, ABoxOverTheFormTakesItAndGivesItBack) {
  form.Add(K::kCommandButton, "Back", kNoIndex, 4, 4, 3, 12, "&Back", 0);
  Control& status = form.Add(K::kLabel, "Label1", 0, 0, 0, 1, 20, "");
  Control& timer = form.Add(K::kTimer, "Timer1", kNoIndex, 0, 0, 0, 0);
  Form box("Box");
  box.Move(20, 8, 30, 8);
  box.Add(K::kCommandButton, "OK", kNoIndex, 2, 9, 3, 10, "&OK", 0).on_click = [&box](Control&) {
    box.Hide();
  };
  // The form behind is repainted on every tick; the third one looks at the
  // cursor and answers the box.
  int ticks = 0, ticks_seen = 0;
  Cursor during{};
  timer.SetInterval(55);
  timer.on_timer = [&](Control&) {
    status.SetCaption("Tick " + std::to_string(++ticks));
    if (ticks != 3) return;
    rig.screen->PushCall([&] {
      rig.runtime->Refresh();
      during = Now();
      ticks_seen = ticks;
    });
    rig.screen->PushKey(kKeyEnter);
  };
  form.Show();
  const Cursor behind = Now();
  box.ShowModal();
  EXPECT_EQ(ticks_seen, 3) << "the form behind was repainted";
  EXPECT_EQ(during, (Cursor{true, 8 + 1 + 2 + 1, 20 + 1 + 9 + 4}));
  rig.runtime->DoEvents();
  EXPECT_EQ(Now(), behind);
}

TEST(CursorScreen, HiddenWithoutFormsAndOnTheNoticeOfATooSmallScreen) {
  MemoryRig rig;
  rig.runtime->Refresh();
  EXPECT_FALSE(rig.screen->caret().visible) << "nothing but the desktop";
  Form f("F");
  f.Move(0, 0, 40, 10);
  f.Add(K::kCommandButton, "OK", kNoIndex, 2, 2, 3, 10, "OK", 0);
  f.Show();
  EXPECT_TRUE(rig.screen->caret().visible);
  rig.runtime->ScreenHide();
  rig.runtime->Refresh();
  EXPECT_FALSE(rig.screen->caret().visible) << "forms hidden";
  rig.runtime->ScreenShow();
  EXPECT_TRUE(rig.screen->caret().visible);
  rig.screen->PushResize(60, 20);
  rig.runtime->DoEvents();
  int row = -1, col = -1;
  ASSERT_TRUE(rig.screen->Find("ORDERKIT needs", &row, &col));
  EXPECT_EQ(CursorOf(*rig.screen), (Cursor{true, row, col}));
}

}  // namespace
}  // namespace orderkit::forms
