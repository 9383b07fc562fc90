// Focus, tab order and the events that go with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/runtime/memory_screen.h"

namespace orderkit::forms {
namespace {

using K = ControlKind;

struct FocusFixture : ::testing::Test {
  MemoryRig rig;
  Form form{"Test"};
  std::vector<std::string> log;

  void SetUp() override {
    form.Move(0, 0, 60, 20);
    Control& frame = form.Add(K::kFrame, "Frame1", 0, 1, 1, 8, 40, "", 5);
    form.Add(K::kLabel, "Label1", 0, 0, 1, 1, 10, "Name:", 0, &frame);
    form.Add(K::kTextBox, "Text1", 0, 0, 12, 1, 10, "", 2, &frame);
    form.Add(K::kTextBox, "Text1", 1, 2, 12, 1, 10, "", 1, &frame);
    form.Add(K::kCommandButton, "IDOK", kNoIndex, 12, 2, 3, 10, "&OK", 3);
    form.Add(K::kCommandButton, "IDCANCEL", kNoIndex, 12, 20, 3, 10, "&Cancel", 4);
    for (const auto& c : form.Controls()) {
      Control* p = c.get();
      auto name = [p] { return p->Name() + "(" + std::to_string(p->Index()) + ")"; };
      p->on_got_focus = [this, name](Control&) { log.push_back("got " + name()); };
      p->on_lost_focus = [this, name](Control&) { log.push_back("lost " + name()); };
    }
  }
  std::string Focus() const {
    Control* c = form.ActiveControl();
    return c ? c->Name() + "(" + std::to_string(c->Index()) + ")" : "none";
  }
};

TEST_F(FocusFixture, ShowFocusesTheFirstTabStopAndFiresGotFocus) {
  form.Show();
  EXPECT_EQ(Focus(), "Text1(1)");
  EXPECT_EQ(log, (std::vector<std::string>{"got Text1(1)"}));
}

TEST_F(FocusFixture, TabWalksTheTabIndexOrderSkippingLabelsAndFramesAndWraps) {
  form.Show();
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    rig.screen->PushKey(kKeyTab);
    rig.runtime->DoEvents();
    seen.push_back(Focus());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Text1(0)", "IDOK(-1)", "IDCANCEL(-1)", "Text1(1)",
                                            "Text1(0)"}));
  rig.screen->PushKey(kKeyBackTab);
  rig.screen->PushKey(kKeyBackTab);
  rig.runtime->DoEvents();
  EXPECT_EQ(Focus(), "IDCANCEL(-1)");
}

TEST_F(FocusFixture, LostFocusRunsBeforeGotFocus) {
  form.Show();
  log.clear();
  rig.screen->PushKey(kKeyTab);
  rig.runtime->DoEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"lost Text1(1)", "got Text1(0)"}));
}

TEST_F(FocusFixture, DisabledAndHiddenControlsAndTheirContainersAreSkipped) {
  form.Ctl("Text1", 0).SetEnabled(false);
  form.Ctl("IDOK").SetVisible(false);
  form.Show();
  rig.screen->PushKey(kKeyTab);
  rig.runtime->DoEvents();
  EXPECT_EQ(Focus(), "IDCANCEL(-1)");
  form.Ctl("Frame1", 0).SetEnabled(false);
  rig.screen->PushKey(kKeyTab);
  rig.runtime->DoEvents();
  EXPECT_EQ(Focus(), "IDCANCEL(-1)") << "nothing else can take the focus";
}

TEST_F(FocusFixture, DisablingTheFocusedControlMovesTheFocusOn) {
  form.Show();
  form.Ctl("Text1", 1).SetEnabled(false);
  EXPECT_EQ(Focus(), "Text1(0)");
}

TEST_F(FocusFixture, SetFocusFromAHandlerMovesTheFocus) {
  form.Ctl("Text1", 1).on_key_press = [this](Control&, int16_t& key) {
    if (key == kKeyEnter) {
      key = 0;
      form.Ctl("IDCANCEL").SetFocus();
    }
  };
  form.Show();
  rig.screen->PushKey(kKeyEnter);
  rig.runtime->DoEvents();
  EXPECT_EQ(Focus(), "IDCANCEL(-1)");
}

TEST_F(FocusFixture, NamesCompareWithoutCaseAndMissingElementsAreDetectable) {
  EXPECT_EQ(form.Find("text1", 1), &form.Ctl("TEXT1", 1));
  EXPECT_EQ(form.Find("Text1", 2), nullptr);
  EXPECT_EQ(form.Find("Label1"), nullptr) << "an array element is not a single control";
  EXPECT_EQ(form.Find("idok"), &form.Ctl("IDOK"));
  Control& spare = form.Ctl("Nothing", 3);
  EXPECT_FALSE(spare.Visible());
  EXPECT_EQ(form.Array("TEXT1").size(), 2u);
}

TEST(OptionGroups, OnlyTheSelectedOptionIsATabStopAndArrowsMoveWithinTheGroup) {
  MemoryRig rig;
  Form form("Prefix");
  form.Move(0, 0, 50, 20);
  form.Add(K::kTextBox, "Text1", 0, 1, 1, 1, 10, "", 1);
  Control& tone = form.Add(K::kOptionButton, "Option1", 0, 3, 1, 1, 12, "&Tone", 2);
  Control& pulse = form.Add(K::kOptionButton, "Option1", 1, 3, 20, 1, 12, "&Pulse", 3);
  Control& frame = form.Add(K::kFrame, "Frame1", 0, 5, 1, 5, 40);
  Control& a = form.Add(K::kOptionButton, "Option2", 0, 0, 1, 1, 12, "A", 4, &frame);
  Control& b = form.Add(K::kOptionButton, "Option2", 1, 1, 1, 1, 12, "B", 5, &frame);
  Control& check = form.Add(K::kCheckBox, "Check1", 0, 12, 1, 1, 20, "&800", 6);
  pulse.SetValue(-1);
  b.SetValue(-1);
  int clicks = 0;
  tone.on_click = [&](Control&) { ++clicks; };
  form.Show();

  rig.screen->PushKey(kKeyTab);
  rig.runtime->DoEvents();
  EXPECT_EQ(form.ActiveControl(), &pulse) << "Tab lands on the selected option";
  rig.screen->PushKey(kKeyUp);
  rig.runtime->DoEvents();
  EXPECT_EQ(form.ActiveControl(), &tone);
  EXPECT_EQ(tone.Value(), -1);
  EXPECT_EQ(pulse.Value(), 0);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(b.Value(), -1) << "another container is another group";
  rig.screen->PushKey(kKeyTab);
  rig.runtime->DoEvents();
  EXPECT_EQ(form.ActiveControl(), &b);
  rig.screen->PushKey(kKeyDown);  // wraps inside the group
  rig.runtime->DoEvents();
  EXPECT_EQ(form.ActiveControl(), &a);
  EXPECT_EQ(a.Value(), -1);
  EXPECT_EQ(tone.Value(), -1);
  rig.screen->PushKey(kKeyTab);
  rig.screen->PushKey(' ');
  rig.runtime->DoEvents();
  EXPECT_EQ(form.ActiveControl(), &check);
  EXPECT_EQ(check.Value(), 1);
  rig.screen->PushKey(' ');
  rig.runtime->DoEvents();
  EXPECT_EQ(check.Value(), 0);
}

TEST(LoadUnload, ADesignedFormStartsFromItsDesignAtEveryLoad) {
  MemoryRig rig;
  Form form("Askprint");
  int loads = 0;
  form.design = [](Form& f) {
    f.Move(0, 0, 40, 10);
    f.Add(K::kTextBox, "Text1", 0, 1, 1, 1, 10, "", 0);
  };
  form.on_load = [&](Form&) { ++loads; };
  form.Load();
  form.Ctl("Text1", 0).SetText("typed");
  form.SetTag("2");
  form.Load();  // already loaded: nothing happens
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(form.Ctl("Text1", 0).Text(), "typed");
  form.Unload();
  EXPECT_FALSE(form.Loaded());
  form.Load();
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(form.Ctl("Text1", 0).Text(), "");
  EXPECT_EQ(form.Tag(), "");
}

TEST(Containers, AContainerChainAlwaysEndsAtTheForm) {
  MemoryRig rig;
  Form form("F"), other("G");
  Control& a = form.Add(K::kFrame, "Frame1", 0, 0, 0, 10, 10);
  Control& b = form.Add(K::kFrame, "Frame1", 1, 1, 1, 5, 5, "", -1, &a);
  a.SetContainer(&b);
  EXPECT_EQ(a.Container(), nullptr) << "a frame cannot sit inside its own content";
  Control& label = form.Add(K::kLabel, "Label1", 0, 0, 0, 1, 5, "", -1, &b);
  label.SetContainer(&label);
  EXPECT_EQ(label.Container(), nullptr);
  Control& far = other.Add(K::kFrame, "Frame1", 0, 0, 0, 5, 5);
  b.SetContainer(&far);
  EXPECT_EQ(b.Container(), nullptr) << "containers belong to the same form";
  form.Show();  // paints without looping
}

TEST(LoadUnload, ValuesSetByTheDesignFireNoEventsButLaterChangesDo) {
  MemoryRig rig;
  Form form("frmCmnDlg");
  int clicks = 0;
  form.design = [&](Form& f) {
    Control& lpt = f.Add(K::kOptionButton, "optPrintTarget", 0, 0, 1, 1, 9, "LPT&1", 2);
    Control& file = f.Add(K::kOptionButton, "optPrintTarget", 3, 3, 1, 1, 9, "&File:", 5);
    lpt.on_click = file.on_click = [&](Control&) { ++clicks; };
    file.SetValue(-1);
  };
  form.Load();
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(form.Ctl("optPrintTarget", 3).Value(), -1);
  form.Ctl("optPrintTarget", 0).SetValue(-1);
  EXPECT_EQ(clicks, 1);
}

TEST(LoadUnload, AFormWithoutDesignKeepsTheControlsItsOwnerBuilt) {
  MemoryRig rig;
  Form form("Built");
  form.Add(K::kLabel, "Label1", 0, 0, 0, 1, 5, "x");
  form.Load();
  form.Unload();
  form.Load();
  ASSERT_NE(form.Find("Label1", 0), nullptr);
  EXPECT_EQ(form.Find("Label1", 0)->Caption(), "x");
}

}  // namespace
}  // namespace orderkit::forms
