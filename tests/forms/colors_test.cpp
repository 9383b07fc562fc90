// The colour scheme walk and the two centring rules.
#include "forms/colors.h"

#include <gtest/gtest.h>

#include "forms/runtime/memory_screen.h"

namespace orderkit::forms {
namespace {

using K = ControlKind;

struct ColorsFixture : ::testing::Test {
  MemoryRig rig;
  Form form{"Register"};
  void SetUp() override {
    form.Move(0, 0, 80, 25);
    for (int16_t i = 0; i < 3; ++i) form.Add(K::kLabel, "Label1", i, i, 0, 1, 10, "x");
    for (int16_t i = 0; i < 2; ++i) form.Add(K::kFrame, "Frame1", i, 5 + 5 * i, 0, 4, 20);
    for (int16_t i = 0; i < 2; ++i) form.Add(K::kTextBox, "Text1", i, 16 + i, 0, 1, 10);
    form.Add(K::kComboBox, "Combo1", 0, 19, 0, 1, 20);
    form.Add(K::kCheckBox, "Check1", 0, 20, 0, 1, 20, "c");
    form.Add(K::kOptionButton, "Option1", 0, 21, 0, 1, 20, "o");
    form.Add(K::kPictureBox, "Picture1", 0, 0, 40, 5, 20);
    form.Add(K::kCommandButton, "IDOK", kNoIndex, 22, 40, 3, 10, "&Order");
    form.Add(K::kLabel, "Lights", 0, 22, 60, 1, 2);
    // Designed colours the walk may or may not replace.
    for (const auto& c : form.Controls()) c->SetForeColor(5).SetBackColor(9);
  }
  // Dialog text and background colours of the run time's scheme.
  void Scheme(int fore, int back) {
    ScreenSettings s = rig.runtime->screen_settings();
    s.dialog_fore = fore;
    s.dialog_back = back;
    rig.runtime->SetScreenSettings(s);
  }
  std::pair<int, int> ColoursOf(const char* name, int16_t index = kNoIndex) {
    Control* c = form.Find(name, index);
    return {c->ForeColor(), c->BackColor()};
  }
};

using Pair = std::pair<int, int>;

TEST_F(ColorsFixture, DefaultsGiveBlackOnGreyDialogsAndGreyOnBlackTextBoxes) {
  ApplyColors(form);
  for (const char* name : {"Label1", "Frame1", "Combo1", "Check1", "Option1", "Picture1"}) {
    for (Control* c : form.Array(name)) {
      EXPECT_EQ(Pair(c->ForeColor(), c->BackColor()), Pair(0, 7)) << name << c->Index();
    }
  }
  EXPECT_EQ(ColoursOf("Text1", 0), Pair(7, 0));
  EXPECT_EQ(ColoursOf("Text1", 1), Pair(7, 0));
  EXPECT_EQ(ColoursOf("IDOK"), Pair(5, 9)) << "buttons are each form's own business";
  EXPECT_EQ(ColoursOf("Lights", 0), Pair(5, 9));
  EXPECT_EQ(Pair(form.ForeColor(), form.BackColor()), Pair(0, 7));
}

TEST_F(ColorsFixture, ForegroundSixteenColoursOnlyTheBackgroundOfElementZero) {
  Scheme(16, 3);
  form.SetForeColor(2);
  ApplyColors(form);
  EXPECT_EQ(ColoursOf("Label1", 0), Pair(5, 3));
  EXPECT_EQ(ColoursOf("Label1", 1), Pair(5, 9));
  EXPECT_EQ(ColoursOf("Label1", 2), Pair(5, 9));
  EXPECT_EQ(ColoursOf("Frame1", 0), Pair(5, 3)) << "each array starts afresh";
  EXPECT_EQ(ColoursOf("Frame1", 1), Pair(5, 9));
  EXPECT_EQ(ColoursOf("Combo1", 0), Pair(5, 3));
  EXPECT_EQ(ColoursOf("Text1", 0), Pair(7, 0));
  EXPECT_EQ(ColoursOf("Text1", 1), Pair(7, 0)) << "text boxes are coloured normally";
  EXPECT_EQ(Pair(form.ForeColor(), form.BackColor()), Pair(2, 3));
}

TEST_F(ColorsFixture, ABadBackgroundStillGivesElementZeroItsTextColour) {
  Scheme(1, -1);
  ApplyColors(form);
  EXPECT_EQ(ColoursOf("Label1", 0), Pair(1, 9));
  EXPECT_EQ(ColoursOf("Label1", 1), Pair(5, 9));
}

TEST_F(ColorsFixture, AGapEndsTheWalkAndSingleControlsAreNotReached) {
  Form f("frmCmnDlg");
  f.Add(K::kLabel, "Label1", kNoIndex, 0, 0, 1, 10, "single");
  f.Add(K::kLabel, "Label1", 0, 1, 0, 1, 10);
  f.Add(K::kLabel, "Label1", 2, 2, 0, 1, 10);
  f.Add(K::kLabel, "label1", 100, 3, 0, 1, 10);
  for (const auto& c : f.Controls()) c->SetForeColor(5).SetBackColor(9);
  ApplyColors(f);
  EXPECT_EQ(f.Find("Label1")->BackColor(), 9);
  EXPECT_EQ(f.Find("Label1", 0)->BackColor(), 7);
  EXPECT_EQ(f.Find("Label1", 2)->BackColor(), 9);
}

TEST_F(ColorsFixture, TheWalkReachesElementHundredButNotBeyond) {
  Form f("Big");
  for (int16_t i = 0; i <= 101; ++i) f.Add(K::kLabel, "Label1", i, 0, 0, 1, 1).SetBackColor(9);
  ApplyColors(f);
  EXPECT_EQ(f.Find("Label1", 100)->BackColor(), 7);
  EXPECT_EQ(f.Find("Label1", 101)->BackColor(), 9);
}

TEST(Centring, RoundedGoesToTheEvenNeighbourTruncatedDropsTheHalf) {
  struct Case {
    int outer, inner, rounded, truncated;
  } cases[] = {
      {80, 51, 14, 14}, {25, 22, 2, 1},   {80, 40, 20, 20}, {25, 14, 6, 5},
      {80, 57, 12, 11}, {25, 17, 4, 4},   {80, 55, 12, 12}, {80, 53, 14, 13},
      {25, 25, 0, 0},   {20, 25, -2, -2}, {25, 28, -2, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CenterRounded(c.outer, c.inner), c.rounded) << c.outer << " " << c.inner;
    EXPECT_EQ(CenterTruncated(c.outer, c.inner), c.truncated) << c.outer << " " << c.inner;
  }
}

TEST(Centring, FormsUseTheRunTimesScreenSize) {
  MemoryRig rig;
  Form wait("WaitForm"), prefix("Prefix");
  wait.Move(0, 0, 51, 22);
  CenterFormRounded(wait);
  EXPECT_EQ(wait.Left(), 14);
  EXPECT_EQ(wait.Top(), 2);
  prefix.Move(0, 0, 55, 22);
  CenterFormTruncated(prefix);
  EXPECT_EQ(prefix.Left(), 12);
  EXPECT_EQ(prefix.Top(), 1);
}

}  // namespace
}  // namespace orderkit::forms
