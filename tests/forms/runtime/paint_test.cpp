// What the screen shows: desktop, borders, captions, labels, colours, the
// small-terminal message, screen hide and show, and the character table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/runtime/cp437.h"
#include "forms/runtime/layout.h"
#include "forms/runtime/memory_screen.h"

namespace orderkit::forms {
namespace {

using K = ControlKind;

TEST(Desktop, UsesThePatternAndColoursOfTheSettings) {
  MemoryRig rig;
  ScreenSettings s;
  s.desktop_pattern = 177;
  s.desktop_fore = 1;
  s.desktop_back = 3;
  rig.runtime->SetScreenSettings(s);
  rig.runtime->ClearScreen();
  EXPECT_EQ(rig.screen->At(0, 0), (Cell{177, 1, 3}));
  EXPECT_EQ(rig.screen->At(24, 79), (Cell{177, 1, 3}));
  rig.runtime->SetScreenSettings(ScreenSettings{});
  rig.runtime->ClearScreen();
  EXPECT_EQ(rig.screen->At(12, 40), (Cell{176, 7, 0})) << "the default is the light shade";
}

TEST(FormFrame, BorderTitleAndHotkeyColour) {
  MemoryRig rig;
  ScreenSettings s;
  s.hotkey = 15;
  s.titlebar_fore = 14;
  s.titlebar_back = 1;
  rig.runtime->SetScreenSettings(s);
  Form f("WaitForm");
  f.Move(10, 2, 30, 10);
  f.SetBorderStyle(BorderStyle::kDouble);
  f.SetCaption(" Ostrel Virus Scan ");
  Control& b = f.Add(K::kCommandButton, "IDCANCEL", kNoIndex, 4, 2, 3, 12, "&Cancel", 0);
  b.SetForeColor(0).SetBackColor(7);
  f.Show();
  EXPECT_EQ(rig.screen->At(2, 10).ch, cp437::kDTopLeft);
  EXPECT_EQ(rig.screen->At(11, 39).ch, cp437::kDBottomRight);
  int row = -1, col = -1;
  ASSERT_TRUE(rig.screen->Find(" Ostrel Virus Scan ", &row, &col));
  EXPECT_EQ(row, 2);
  EXPECT_EQ(col, 10 + 1 + (28 - 19) / 2);
  EXPECT_EQ(rig.screen->At(2, col + 1).fg, 14);
  EXPECT_EQ(rig.screen->At(2, col + 1).bg, 1);
  // The button: box on rows 7 to 9, caption on row 8 with C in the hotkey
  // colour and the rest in the button's own.
  ASSERT_TRUE(rig.screen->Find("Cancel", &row, &col));
  EXPECT_EQ(row, 8);
  EXPECT_EQ(rig.screen->At(row, col).fg, 15);
  EXPECT_EQ(rig.screen->At(row, col + 1).fg, 0);
  EXPECT_EQ(rig.screen->At(row, col + 1).bg, 7);
}

TEST(Labels, AlignmentRowsAndWordWrap) {
  MemoryRig rig;
  Form f("F");
  f.Move(0, 0, 40, 12);
  f.SetBorderStyle(BorderStyle::kNone);
  f.Add(K::kLabel, "Label1", 0, 0, 0, 1, 12, "First Name:").SetAlignment(Alignment::kRight);
  f.Add(K::kLabel, "Label1", 1, 1, 0, 1, 12, "abc").SetAlignment(Alignment::kCenter);
  f.Add(K::kLabel, "Label1", 2, 2, 0, 2, 10, "Expiration Month:").SetAlignment(Alignment::kRight);
  f.Add(K::kLabel, "Label1", 3, 5, 0, 3, 20, "one\rtwo\r\nthree");
  f.Show();
  EXPECT_EQ(rig.screen->Text(0, 0, 12), " First Name:");
  EXPECT_EQ(rig.screen->Text(1, 0, 12), "    abc     ");
  EXPECT_EQ(rig.screen->Text(2, 0, 10), "Expiration");
  EXPECT_EQ(rig.screen->Text(3, 0, 10), "    Month:");
  EXPECT_EQ(rig.screen->Text(5, 0, 5), "one  ");
  EXPECT_EQ(rig.screen->Text(6, 0, 5), "two  ");
  EXPECT_EQ(rig.screen->Text(7, 0, 5), "three");
}

TEST(Labels, AmpersandsShowAsTypedWhenTheLabelUsesNoMnemonic) {
  MemoryRig rig;
  Form f("WaitForm");
  f.Move(0, 0, 40, 5);
  f.SetBorderStyle(BorderStyle::kNone);
  Control& status = f.Add(K::kLabel, "Label1", 0, 0, 0, 1, 20, "AT&FX4L3 && more");
  Control& trace = f.Add(K::kLabel, "Label1", 1, 1, 0, 1, 20, "AT&FX4L3 && more");
  trace.SetUseMnemonic(false);
  f.Add(K::kTextBox, "Text1", 0, 2, 0, 1, 10, "", 0);
  f.Show();
  EXPECT_EQ(rig.screen->Text(0, 0, 15), "ATFX4L3 & more ");
  EXPECT_EQ(rig.screen->Text(1, 0, 16), "AT&FX4L3 && more");
  EXPECT_EQ(status.AccessKey(), 'f');
  EXPECT_EQ(trace.AccessKey(), 0);
}

TEST(Labels, ALabelOnAFramesTopBorderIsDrawnOverIt) {
  MemoryRig rig;
  Form f("Register");
  f.Move(0, 0, 80, 25);
  Control& outer = f.Add(K::kFrame, "Frame1", 0, 3, 0, 17, 78);
  f.Add(K::kLabel, "Label1", 13, 2, 36, 1, 11, " Telephone ", 43, &outer);
  f.Add(K::kFrame, "Frame1", 2, 2, 35, 5, 41, "", 38, &outer);
  f.Show();
  // Frame1(0) interior starts at screen row 5, column 2.
  EXPECT_EQ(rig.screen->Text(7, 38, 11), " Telephone ");
  EXPECT_EQ(rig.screen->At(7, 37).ch, cp437::kTopLeft);
  EXPECT_EQ(rig.screen->At(7, 49).ch, cp437::kHLine);
}

TEST(SmallScreen, ATerminalBelow80By25GetsAMessage) {
  MemoryRig rig(60, 20);
  Form f("F");
  f.Move(0, 0, 40, 10);
  f.SetCaption("Form");
  f.Show();
  EXPECT_TRUE(rig.screen->Find("at least 80 x 25", nullptr, nullptr));
  EXPECT_FALSE(rig.screen->Find("Form", nullptr, nullptr));
  rig.screen->PushResize(80, 25);
  rig.runtime->DoEvents();
  EXPECT_TRUE(rig.screen->Find(" Form ", nullptr, nullptr));
  EXPECT_GT(rig.screen->invalidations(), 0) << "a resize repaints everything";
}

// Esc, Ctrl+C and q leave from the small-terminal message; every other
// key is still not taken, and once the terminal is large enough again the
// same keys are the form's.
TEST(SmallScreen, EscCtrlCAndQLeaveAndOtherKeysAreNotTaken) {
  struct Case {
    int32_t key;
    bool leaves;
  };
  for (const Case& c :
       {Case{kKeyEsc, true}, Case{kKeyCtrlC, true}, Case{'q', true}, Case{'Q', true},
        Case{kKeyEnter, false}, Case{'x', false}, Case{kKeyTab, false}, Case{AltKey('q'), false}}) {
    SCOPED_TRACE("key " + std::to_string(c.key));
    MemoryRig rig(60, 20);
    Form f("F");
    f.Move(0, 0, 40, 10);
    Control& box = f.Add(K::kTextBox, "Text1", 0, 1, 1, 1, 20, "", 0);
    std::vector<int> seen;
    box.on_key_press = [&seen](Control&, int16_t& key) { seen.push_back(key); };
    f.Show();
    int quits = 0;
    rig.runtime->SetTooSmallQuit([&quits] { ++quits; });
    rig.runtime->Refresh();
    EXPECT_TRUE(rig.screen->Find("Or press Esc to quit.", nullptr, nullptr));
    rig.screen->PushKey(c.key);
    rig.runtime->DoEvents();
    EXPECT_EQ(quits, c.leaves ? 1 : 0);
    EXPECT_TRUE(seen.empty()) << "no key reaches a form that cannot be seen";

    rig.screen->PushResize(80, 25);
    rig.screen->PushKey('q');
    rig.runtime->DoEvents();
    EXPECT_EQ(quits, c.leaves ? 1 : 0) << "at full size q is only a key";
    EXPECT_EQ(seen, std::vector<int>{'q'});
  }
}

TEST(SmallScreen, WithoutAWayOutTheMessageOffersNone) {
  MemoryRig rig(60, 20);
  rig.runtime->Refresh();
  EXPECT_TRUE(rig.screen->Find("make the window larger", nullptr, nullptr));
  EXPECT_FALSE(rig.screen->Find("Esc", nullptr, nullptr));
}

TEST(ScreenHideShow, HideLeavesTheDesktopAndShowRepaints) {
  MemoryRig rig;
  Form f("F");
  f.Move(10, 5, 30, 8);
  f.SetCaption("Visible");
  f.Show();
  rig.runtime->DoEvents();
  ASSERT_TRUE(rig.screen->Find("Visible", nullptr, nullptr));
  int invalidations = rig.screen->invalidations();
  rig.runtime->ScreenHide();
  rig.runtime->Refresh();
  EXPECT_FALSE(rig.screen->Find("Visible", nullptr, nullptr));
  rig.runtime->ScreenShow();
  EXPECT_TRUE(rig.screen->Find("Visible", nullptr, nullptr));
  EXPECT_EQ(rig.screen->invalidations(), invalidations + 1);
}

TEST(ThreeD, FormsCastAShadowOnlyWhenSet) {
  MemoryRig rig;
  Form f("F");
  f.Move(10, 5, 30, 8);
  f.Show();
  EXPECT_EQ(rig.screen->At(6, 40).fg, 7);
  ScreenSettings s;
  s.three_d = 1;
  rig.runtime->SetScreenSettings(s);
  rig.runtime->DoEvents();
  EXPECT_EQ(rig.screen->At(6, 40), (Cell{176, 8, 0}));
  EXPECT_EQ(rig.screen->At(13, 12), (Cell{176, 8, 0}));
}

TEST(Cp437, TableMapsLinesShadesAndLetters) {
  struct Case {
    uint8_t code;
    char32_t unicode;
    char ascii;
  } cases[] = {{176, U'\u2591', ':'}, {196, U'\u2500', '-'}, {179, U'\u2502', '|'},
               {201, U'\u2554', '+'}, {205, U'\u2550', '='}, {219, U'\u2588', '#'},
               {130, U'\u00e9', 'e'}, {'A', U'A', 'A'},      {7, U'\u2022', '*'},
               {25, U'\u2193', 'v'},  {255, U'\u00a0', ' '}};
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.code), c.unicode) << "code " << int(c.code);
    EXPECT_EQ(Cp437ToAscii(c.code), c.ascii) << "code " << int(c.code);
  }
}

TEST(WrapText, BreaksAtLineEndsAndSpaces) {
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> rows;
  } cases[] = {
      {"a b c", 10, {"a b c"}},
      {"hello world", 5, {"hello", "world"}},
      {"abcdefgh", 3, {"abc", "def", "gh"}},
      {"x\r\ny\rz", 5, {"x", "y", "z"}},
      {"", 5, {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapText(c.text, c.width), c.rows) << c.text;
}

}  // namespace
}  // namespace orderkit::forms
