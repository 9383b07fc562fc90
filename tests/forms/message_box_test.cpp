// The two message boxes: geometry, defaults, answers by key and mouse.
#include "forms/message_box.h"

#include <gtest/gtest.h>

#include <string>

#include "forms/colors.h"
#include "forms/dialogs.h"
#include "forms/runtime/memory_screen.h"
#include "support/recording_speaker.h"

namespace orderkit::forms {
namespace {

struct Geometry {
  int label_w, label_h, form_w, form_h, yes_left, no_left, buttons_top, left, top;
  bool no_visible;
  Alignment align;
  bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Geometry& g) {
  return os << "label " << g.label_w << "x" << g.label_h << " form " << g.form_w << "x" << g.form_h
            << " yes@" << g.yes_left << " no@" << g.no_left << " top " << g.buttons_top << " at "
            << g.left << "," << g.top << " no visible " << g.no_visible << " align "
            << static_cast<int>(g.align);
}

Geometry Capture(Dialogs& dialogs) {
  Form& f = dialogs.MsgBoxYesNo();
  Control& label = f.Ctl("Label1", 0);
  Control& yes = f.Ctl("IDYES");
  Control& no = f.Ctl("IDNO");
  EXPECT_EQ(yes.Top(), no.Top());
  return Geometry{label.Width(), label.Height(), f.Width(),           f.Height(),
                  yes.Left(),    no.Left(),      yes.Top(),           f.Left(),
                  f.Top(),       no.Visible(),   label.GetAlignment()};
}

struct BoxFixture : ::testing::Test {
  MemoryRig rig;
  orderkit::testing::RecordingSpeaker speaker;
  Dialogs dialogs{speaker};
  // Shows the box, captures what it looks like, then answers with `keys`.
  int16_t Ask(std::string text, std::string first, std::string second, std::string title,
              int16_t align, int16_t two, std::initializer_list<int32_t> keys,
              Geometry* geometry = nullptr) {
    rig.screen->PushCall([this, geometry] {
      if (geometry) *geometry = Capture(dialogs);
    });
    for (int32_t k : keys) rig.screen->PushKey(k);
    return dialogs.MessageBox(text, first, second, title, align, two);
  }
};

TEST_F(BoxFixture, GeometryFollowsTheMessage) {
  const std::string long_title = "A title that is longer than every line of text";
  const std::string fifty(50, 'x');
  struct Case {
    std::string text, title;
    int16_t align, two;
    Geometry want;
  } cases[] = {
      {"One line without a CR",
       "",
       2,
       0,
       {38, 5, 40, 14, 14, 28, 8, 20, 6, false, Alignment::kCenter}},
      {"Please enter an expiration month\rin the range 1 to 12.",
       "",
       2,
       0,
       {38, 5, 40, 14, 14, 28, 8, 20, 6, false, Alignment::kCenter}},
      {"Short", long_title, 0, 0, {48, 5, 50, 14, 18, 28, 8, 15, 6, false, Alignment::kLeft}},
      {"a\rb\rc\rd\re\r", "", 1, -1, {38, 7, 40, 16, 4, 22, 10, 20, 4, true, Alignment::kRight}},
      {fifty + "\r", "", 7, 1, {53, 5, 55, 14, 4, 37, 8, 12, 6, true, Alignment::kLeft}},
      {fifty + "\r", "", 2, 0, {53, 5, 55, 14, 21, 37, 8, 12, 6, false, Alignment::kCenter}},
  };
  for (Case& c : cases) {
    Geometry got{};
    Ask(c.text, "", "", c.title, c.align, c.two, {kKeyEnter}, &got);
    EXPECT_EQ(got, c.want) << "text \"" << c.text << "\" title \"" << c.title << "\" two " << c.two;
  }
}

// A closing message of many lines, or of a line wider than the screen: the
// box is cut to the screen and its button stays on it and answers.
TEST_F(BoxFixture, MessageLargerThanTheScreenKeepsTheBoxAndButtonOnIt) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += "line " + std::to_string(i) + "\r";
  const std::string wide = std::string(120, 'w') + "\r";
  for (const std::string& text : {many, wide, many + wide}) {
    Geometry got{};
    std::string button_row;
    rig.screen->PushCall([&] {
      got = Capture(dialogs);
      const Form& f = dialogs.MsgBoxYesNo();
      // The button's middle row: form top, title row, button top, one in.
      button_row = rig.screen->RowText(f.Top() + 1 + got.buttons_top + 1);
    });
    rig.screen->PushKey(kKeyEnter);
    std::string t = text, a, b, c;
    EXPECT_EQ(dialogs.MessageBox(t, a, b, c, 2, 0), -1) << "the button did not answer";
    EXPECT_GE(got.top, 0) << got;
    EXPECT_GE(got.left, 0) << got;
    EXPECT_LE(got.top + got.form_h, 25) << got;
    EXPECT_LE(got.left + got.form_w, 80) << got;
    EXPECT_NE(button_row.find("OK"), std::string::npos) << got << "\n" << button_row;
  }
}

TEST_F(BoxFixture, EmptyArgumentsAreFilledWithTheirDefaults) {
  std::string text = "x", first, second, title;
  rig.screen->PushKey(kKeyEnter);
  EXPECT_EQ(dialogs.MessageBox(text, first, second, title, 2, 0), -1);
  EXPECT_EQ(first, "OK");
  EXPECT_EQ(second, "&No") << "filled even though the button is hidden";
  EXPECT_EQ(title, "Ostrel Virus Scan");
  first.clear();
  rig.screen->PushKey(kKeyEnter);
  dialogs.MessageBox(text, first, second, title, 2, 1);
  EXPECT_EQ(first, "&Yes");
}

TEST_F(BoxFixture, AnswersByKeyAndMouse) {
  EXPECT_EQ(Ask("q", "", "", "", 0, 1, {kKeyEnter}), -1);
  EXPECT_EQ(Ask("q", "", "", "", 0, 1, {kKeyTab, kKeyEnter}), 0);
  EXPECT_EQ(Ask("q", "", "", "", 0, 1, {AltKey('n')}), 0);
  EXPECT_EQ(Ask("q", "", "", "", 0, 1, {kKeyEnter}), -1)
      << "each message starts on the first button";
  EXPECT_EQ(Ask("q", "OK", "Cancel", "", 2, 1, {kKeyRight, ' '}), 0);
  EXPECT_EQ(Ask("q", "OK", "OK", "", 2, 1, {kKeyTab, kKeyEnter}), -1)
      << "two identical captions always give -1";
  // IDNO of a two-button box at rows 16 to 18 (form top 6, client row
  // 7, button top 8 + 1), columns 20 + 1 + 22 on.
  rig.screen->PushClick(16, 45);
  std::string t = "q", a, b, c;
  EXPECT_EQ(dialogs.MessageBox(t, a, b, c, 0, 1), 0);
}

TEST_F(BoxFixture, EscDoesNotCloseIt) {
  bool still_up = false;
  rig.screen->PushKey(kKeyEsc);
  rig.screen->PushCall([&] { still_up = dialogs.MsgBoxYesNo().Visible(); });
  rig.screen->PushKey(kKeyEnter);
  std::string t = "q", a, b, c;
  EXPECT_EQ(dialogs.MessageBox(t, a, b, c, 2, 1), -1);
  EXPECT_TRUE(still_up);
}

TEST_F(BoxFixture, AMessageThatFillsTheLabelShowsEveryLetter) {
  const std::string text = "Can't find TELVANE.INI. Can't Continue";  // 38, the label's width
  bool shown = false;
  rig.screen->PushCall([&] { shown = rig.screen->Find(text, nullptr, nullptr); });
  rig.screen->PushKey(kKeyEnter);
  dialogs.MessageBox(text);
  EXPECT_TRUE(shown);
  EXPECT_EQ(dialogs.MsgBoxYesNo().Ctl("Label1", 0).Width(), 38);
  EXPECT_EQ(dialogs.MsgBoxYesNo().Width(), 40);
}

TEST_F(BoxFixture, DrawsTheCentredTextAndTheOkButton) {
  std::string screen_row, button_row;
  rig.screen->PushCall([&] {
    screen_row = rig.screen->RowText(9);
    button_row = rig.screen->RowText(16);
  });
  rig.screen->PushKey(kKeyEnter);
  dialogs.MessageBox("Hello");
  // Border at column 20, the label filling the 38 columns inside it, the
  // text 16 cells into it.
  EXPECT_EQ(screen_row.substr(20, 40),
            std::string("\xB3") + std::string(16, ' ') + "Hello" + std::string(17, ' ') + "\xB3");
  EXPECT_NE(button_row.find("OK"), std::string::npos) << button_row;
  EXPECT_FALSE(dialogs.MsgBoxYesNo().Visible());
  EXPECT_TRUE(dialogs.MsgBoxYesNo().Loaded()) << "the box stays loaded for the next message";
}

TEST_F(BoxFixture, AskRetryPrintQuitAnswersAndPlacement) {
  struct Case {
    std::initializer_list<int32_t> keys;
    int16_t want;
  } cases[] = {{{kKeyEnter}, 0},   {{kKeyEsc}, 2},     {{kKeyTab, kKeyEnter}, 1},
               {{AltKey('p')}, 1}, {{AltKey('q')}, 2}, {{kKeyBackTab, ' '}, 2}};
  for (const Case& c : cases) {
    int left = -1, top = -1;
    std::string caption, message;
    rig.screen->PushCall([&] {
      Form& f = dialogs.Askprint();
      left = f.Left();
      top = f.Top();
      caption = f.Caption();
      message = f.Ctl("Label1", 0).Caption();
    });
    for (int32_t k : c.keys) rig.screen->PushKey(k);
    EXPECT_EQ(dialogs.AskRetryPrintQuit("No modem was found."), c.want)
        << "first key " << *c.keys.begin();
    EXPECT_EQ(left, 11);
    EXPECT_EQ(top, 4);
    EXPECT_EQ(caption, "Ostrel Virus Scan");
    EXPECT_EQ(message, "No modem was found.");
    EXPECT_FALSE(dialogs.Askprint().Loaded()) << "unloaded after each question";
  }
}

TEST_F(BoxFixture, ThePlainMessageShowsInTheCentredOneButtonBox) {
  std::string shown;
  Alignment align = Alignment::kLeft;
  bool no_visible = true;
  rig.screen->PushCall([&] {
    shown = dialogs.MsgBoxYesNo().Ctl("Label1", 0).Caption();
    align = dialogs.MsgBoxYesNo().Ctl("Label1", 0).GetAlignment();
    no_visible = dialogs.MsgBoxYesNo().Ctl("IDNO").Visible();
  });
  rig.screen->PushKey(kKeyEnter);
  dialogs.MessageBox("Can't find TELVANE.INI. Can't Continue");
  EXPECT_EQ(shown, "Can't find TELVANE.INI. Can't Continue");
  EXPECT_EQ(align, Alignment::kCenter);
  EXPECT_FALSE(no_visible);
}

// A message is shown as given: "&" in it (a modem command, a name) marks no
// access key. Only button captions such as "&Retry" define one.
TEST_F(BoxFixture, EveryBoxShowsItsTextVerbatim) {
  const std::string texts[] = {"No OK back from AT&FX4L0", "Smith && Sons", "&Retry later"};
  enum class Box { kMessage, kRetryPrintQuit, kPlain };
  for (const Box box : {Box::kMessage, Box::kRetryPrintQuit, Box::kPlain}) {
    for (const std::string& text : texts) {
      bool shown = false;
      std::string row;
      rig.screen->PushCall([&] {
        int r = -1, c = -1;
        shown = rig.screen->Find(text, &r, &c);
        if (!shown) rig.screen->Find(text.substr(text.size() - 4), &r, &c);
        if (r >= 0) row = rig.screen->RowText(r);
      });
      rig.screen->PushKey(kKeyEnter);
      if (box == Box::kMessage) dialogs.MessageBox(text);
      if (box == Box::kRetryPrintQuit) dialogs.AskRetryPrintQuit(text);
      if (box == Box::kPlain) rig.runtime->MsgBox(text);
      EXPECT_TRUE(shown) << "box " << static_cast<int>(box) << ": \"" << text << "\" shows as \""
                         << row << "\"";
    }
  }
}

TEST(BoxesWithoutRunTime, WriteToStderrAndGiveTheCautiousAnswer) {
  orderkit::testing::RecordingSpeaker speaker;
  Dialogs dialogs(speaker);
  std::string text = "No screen\ryet", first, second, title;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(dialogs.MessageBox(text, first, second, title, 2, 1), 0);
  EXPECT_EQ(dialogs.AskRetryPrintQuit("Quit then"), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "No screen\nyet\nQuit then\n");
}

TEST(PlainMessageWithoutRunTime, WritesTheLinesToStderr) {
  orderkit::testing::RecordingSpeaker speaker;
  Dialogs dialogs(speaker);
  ::testing::internal::CaptureStderr();
  dialogs.MessageBox("first\rsecond");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "first\nsecond\n");
}

}  // namespace
}  // namespace orderkit::forms
