#include "forms/prefix_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/profile.h"
#include "base/settings.h"
#include "forms/colors.h"
#include "forms/dialogs.h"
#include "forms/runtime/memory_screen.h"
#include "forms/runtime/runtime.h"
#include "platform/speaker.h"
#include "support/temp_dir.h"

namespace orderkit::forms {
namespace {

struct CountingSpeaker : platform::Speaker {
  int tones = 0;
  void Tone(int, int) override { ++tones; }
};

class PrefixFormTest : public orderkit::testing::TempDirTest {
 protected:
  void TearDown() override {
    dialogs.Prefix().Unload();
    TempDirTest::TearDown();
  }
  // Writes TELVANE.INI and reads it as the program does at start.
  void WriteIni(const std::string& modem_lines) {
    const std::string text = "[Modem]\r\nCOMM PORT=COM2\r\n" + modem_lines + "[Colors]\r\n";
    Put("TELVANE.INI", text);
    settings_ = ParseSettings(text);
  }
  static std::string Setting(const std::string& key, bool* found = nullptr) {
    std::string value;
    const bool there = ReadProfile("Modem", key, "<none>", value, "TELVANE.INI");
    if (found) *found = there;
    return value;
  }
  Control& C(const char* name, int16_t index = kNoIndex) {
    return dialogs.Prefix().Ctl(name, index);
  }
  // Runs `check` while the modal form is up, then presses Continue.
  void ShowAndContinue(std::function<void()> check) {
    rig.screen->PushCall(std::move(check));
    rig.screen->PushCall([this] { C("IDOK").Click(); });
    dialogs.ShowTelephoneSetup(settings_.telephone);
  }

  Settings settings_;
  MemoryRig rig;
  CountingSpeaker speaker;
  Dialogs dialogs{speaker};
};

TEST_F(PrefixFormTest, WithoutTheKeysShowsTheDesignAndContinueWritesIt) {
  WriteIni("");
  ShowAndContinue([this] {
    Form& f = dialogs.Prefix();
    EXPECT_EQ(f.Caption(), " Telephone Setup ");
    EXPECT_EQ(f.Tag(), "PREFIX");
    EXPECT_EQ(f.Width(), 55);
    EXPECT_EQ(f.Height(), 22);
    EXPECT_EQ(f.Left(), 12);  // (80 - 55) / 2 truncated
    EXPECT_EQ(f.Top(), 1);    // (25 - 22) / 2 truncated
    EXPECT_EQ(C("Text1", 0).Text(), "");
    EXPECT_EQ(C("Option1", 0).Value(), 0);
    EXPECT_EQ(C("Option1", 1).Value(), -1);
    EXPECT_EQ(C("Check1", 0).Value(), 1);
    EXPECT_TRUE(C("Text1", 0).HasFocus());
    EXPECT_FALSE(C("IDOK").Default());
    EXPECT_EQ(f.CancelButton(), nullptr);
  });
  bool found = false;
  EXPECT_EQ(Setting("Toll-Free Dialing Prefix", &found), "");
  EXPECT_TRUE(found);
  EXPECT_EQ(Setting("Dial Type"), "0");
  EXPECT_EQ(Setting("Require 1 before 800"), "1");
  EXPECT_FALSE(dialogs.Prefix().Visible());
}

TEST_F(PrefixFormTest, StoredValuesTable) {
  struct Case {
    std::string lines;
    std::string prefix;
    bool tone;
    int16_t check;
  };
  const std::vector<Case> cases = {
      {"Toll-Free Dialing Prefix=9,\r\nDial Type=1\r\nRequire 1 before 800=1\r\n", "9,", true, 1},
      {"Dial Type=1x\r\nRequire 1 before 800=0\r\n", "", true, 0},
      {"Dial Type=0\r\n", "", false, 1},
      {"Dial Type=2\r\nRequire 1 before 800=yes\r\n", "", false, 0},
      {"Dial Type= 1\r\nRequire 1 before 800=\r\n", "", false, 0},
      {"Dial Type=\r\nRequire 1 before 800=10\r\n", "", false, 1},
      {"Toll-Free Dialing Prefix=*70,9\r\n", "*70,9", false, 1},
  };
  for (const auto& c : cases) {
    WriteIni(c.lines);
    ShowAndContinue([this, &c] {
      EXPECT_EQ(C("Text1", 0).Text(), c.prefix) << c.lines;
      EXPECT_EQ(C("Option1", 0).Value(), c.tone ? -1 : 0) << c.lines;
      EXPECT_EQ(C("Option1", 1).Value(), c.tone ? 0 : -1) << c.lines;
      EXPECT_EQ(C("Check1", 0).Value(), c.check) << c.lines;
    });
    dialogs.Prefix().Unload();
  }
}

TEST_F(PrefixFormTest, FiveCharacterPrefixRefusesMoreButTakesBackspaceAndEnter) {
  WriteIni("");
  rig.screen->PushText("123456");
  rig.screen->PushCall([this] {
    EXPECT_EQ(C("Text1", 0).Text(), "12345");
    EXPECT_EQ(speaker.tones, 2);  // one two-tone alert for the sixth key
  });
  rig.screen->PushKey(kKeyBackspace);
  rig.screen->PushCall([this] { EXPECT_EQ(C("Text1", 0).Text(), "1234"); });
  rig.screen->PushText("9");
  rig.screen->PushKey(kKeyEnter);
  rig.screen->PushCall([this] {
    EXPECT_EQ(C("Text1", 0).Text(), "12349");
    EXPECT_TRUE(C("Option1", 1).HasFocus());  // pulse is the selected one
    EXPECT_EQ(speaker.tones, 2);
  });
  rig.screen->PushCall([this] { C("IDOK").Click(); });
  dialogs.ShowTelephoneSetup(settings_.telephone);
  EXPECT_EQ(Setting("Toll-Free Dialing Prefix"), "12349");
}

TEST_F(PrefixFormTest, TabLeavesAFullPrefixWithoutABeep) {
  WriteIni("Toll-Free Dialing Prefix=12345\r\n");
  bool left = false;
  rig.screen->PushKey(kKeyTab);
  rig.screen->PushCall([&] { left = !C("Text1", 0).HasFocus(); });
  rig.screen->PushCall([this] { C("IDOK").Click(); });
  dialogs.ShowTelephoneSetup(settings_.telephone);
  EXPECT_TRUE(left);
  EXPECT_EQ(speaker.tones, 0);
  EXPECT_EQ(Setting("Toll-Free Dialing Prefix"), "12345");
}

TEST_F(PrefixFormTest, EnterWalksTheFocusToContinueWithoutPressingIt) {
  WriteIni("Dial Type=1\r\n");
  std::vector<std::string> focus;
  auto note = [&] {
    Control* c = dialogs.Prefix().ActiveControl();
    focus.push_back(c ? c->Name() + "(" + std::to_string(c->Index()) + ")" : "none");
    EXPECT_TRUE(dialogs.Prefix().Visible());
  };
  for (int i = 0; i < 3; ++i) {
    rig.screen->PushKey(kKeyEnter);
    rig.screen->PushCall(note);
  }
  rig.screen->PushKey(kKeyEnter);  // on Continue: the button's own press
  dialogs.ShowTelephoneSetup(settings_.telephone);
  EXPECT_EQ(focus, (std::vector<std::string>{"Option1(0)", "Check1(0)", "IDOK(-1)"}));
  EXPECT_EQ(Setting("Dial Type"), "1");
  EXPECT_EQ(speaker.tones, 0);
}

TEST_F(PrefixFormTest, ContinueSavesTheChangesAndTheNextShowKeepsThem) {
  WriteIni("");
  rig.screen->PushText("9,");
  rig.screen->PushKey(AltKey('t'));  // Tone
  rig.screen->PushKey(AltKey('8'));  // the 800 box, cleared
  rig.screen->PushCall([this] { C("IDOK").Click(); });
  dialogs.ShowTelephoneSetup(settings_.telephone);
  EXPECT_EQ(Setting("Toll-Free Dialing Prefix"), "9,");
  EXPECT_EQ(Setting("Dial Type"), "1");
  EXPECT_EQ(Setting("Require 1 before 800"), "0");

  // Hidden, not unloaded: shown again with what is on the form.
  WriteIni("Dial Type=0\r\n");
  ShowAndContinue([this] {
    EXPECT_EQ(C("Text1", 0).Text(), "9,");
    EXPECT_EQ(C("Option1", 0).Value(), -1);
    EXPECT_EQ(C("Check1", 0).Value(), 0);
  });
  EXPECT_EQ(Setting("Dial Type"), "1");
}

}  // namespace
}  // namespace orderkit::forms
