/*
 * Runs the order form on a simulated screen and checks its layout, colours, tab order, typing
 * filters, validation, saving and cancelling. Tests share the fixture's form_, rig_ (screen,
 * runtime and clock), state_, speaker_ and boxes_, and whatever a test changes in settings, clock
 * or files is put in place before ShowForm, so that loading sees it. Keys and callbacks are queued
 * on the screen first and used up in order once Run or RunModal starts, so the answer to a
 * question box has to be queued before the box opens. Outcomes are read back from the controls,
 * the flags in state_, the messages gathered in boxes_ and the record TELVDLG.DAT.
 */
#include "order/register_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/state.h"
#include "forms/colors.h"
#include "forms/message_box.h"
#include "forms/runtime/keys.h"
#include "order/order_fields.h"
#include "order/order_fixture.h"
#include "platform/clock.h"

namespace orderkit::order {
namespace {

using forms::Alignment;
using forms::ControlKind;
using testing::OrderFormTest;

// One expected control. Row and col count from the inside of the container, and the form and each
// frame add a border cell on the way to the screen: Text1(0) has row 0, col 13 in Frame1(0), which
// has row 3, col 0, so it lands on screen row 1+3+1+0 = 5, column 1+0+1+13 = 15. A null caption is
// not compared.
struct DesignRow {
  const char* name;
  int index;
  ControlKind kind;
  const char* container;  // "" for the form, else "Frame1"
  int container_index;
  int row, col, rows, cols;
  const char* caption;
  const char* tag;
  int tab;
};

// Names the row in a failure message, for example Text1(3), since one loop checks the whole table.
std::ostream& operator<<(std::ostream& os, const DesignRow& r) {
  return os << r.name << "(" << r.index << ")";
}

// Index for a control that is not an element of a control array; Find and Ctl tell the two kinds
// apart by it.
constexpr int kSingle = forms::kNoIndex;
constexpr auto L = ControlKind::kLabel;
constexpr auto T = ControlKind::kTextBox;
constexpr auto F = ControlKind::kFrame;

// The tab column gives 0 to 18 to the controls that take the focus, with Combo1 at 13 between
// Text1(12) and Text1(13), so from there on a Text1 index is one less than its tab index. Labels
// and frames take 19 to 44. The tags of the text boxes and the list are also the keys their values
// are saved under, such as 1213 for the card number, so changing one changes the record.
const DesignRow kDesign[] = {
    {"Label1", 0, L, "", 0, 0, 0, 1, 78, nullptr, "", 30},
    {"Label1", 1, L, "", 0, 1, 0, 1, 78, nullptr, "", 20},
    {"Label1", 2, L, "", 0, 2, 0, 1, 78, nullptr, "", 44},
    {"MaskLabel", kSingle, L, "", 0, 2, 12, 3, 1, " ", "", 19},
    {"Frame1", 0, F, "", 0, 3, 0, 17, 78, "", "", 21},
    {"Label1", 3, L, "Frame1", 0, 0, 1, 1, 11, "First Name:", "", 22},
    {"Text1", 0, T, "Frame1", 0, 0, 13, 1, 17, nullptr, "201", 0},
    {"Label1", 4, L, "Frame1", 0, 0, 32, 1, 3, "MI:", "", 23},
    {"Text1", 1, T, "Frame1", 0, 0, 36, 1, 4, nullptr, "202", 1},
    {"Label1", 5, L, "Frame1", 0, 0, 42, 1, 5, "Last:", "", 24},
    {"Text1", 2, T, "Frame1", 0, 0, 48, 1, 26, nullptr, "203", 2},
    {"Label1", 6, L, "Frame1", 0, 2, 0, 1, 12, "Company:", "", 31},
    {"Text1", 3, T, "Frame1", 0, 2, 13, 1, 21, nullptr, "204", 3},
    {"Label1", 7, L, "Frame1", 0, 4, 0, 1, 12, "Address 1:", "", 25},
    {"Text1", 4, T, "Frame1", 0, 4, 13, 1, 21, nullptr, "213", 4},
    {"Label1", 8, L, "Frame1", 0, 6, 2, 1, 10, "Address 2:", "", 37},
    {"Text1", 5, T, "Frame1", 0, 6, 13, 1, 21, nullptr, "214", 5},
    {"Label1", 9, L, "Frame1", 0, 8, 1, 1, 11, "City:", "", 26},
    {"Text1", 6, T, "Frame1", 0, 8, 13, 1, 21, nullptr, "215", 6},
    {"Label1", 10, L, "Frame1", 0, 10, 0, 1, 12, "State:", "", 27},
    {"Text1", 7, T, "Frame1", 0, 10, 13, 1, 5, nullptr, "216", 7},
    {"Label1", 11, L, "Frame1", 0, 10, 18, 1, 5, "Zip:", "", 29},
    {"Text1", 8, T, "Frame1", 0, 10, 24, 1, 10, nullptr, "217", 8},
    {"Label1", 12, L, "Frame1", 0, 12, 3, 1, 9, "Country:", "", 28},
    {"Text1", 9, T, "Frame1", 0, 12, 13, 1, 21, nullptr, "218", 9},
    {"Frame1", 2, F, "Frame1", 0, 2, 35, 5, 41, "", "", 38},
    {"Label1", 13, L, "Frame1", 0, 2, 36, 1, 11, " Telephone ", "", 43},
    {"Label1", 14, L, "Frame1", 2, 0, 3, 1, 7, "Home:", "", 39},
    {"Text1", 10, T, "Frame1", 2, 0, 11, 1, 26, nullptr, "222", 10},
    {"Label1", 15, L, "Frame1", 2, 2, 1, 1, 9, "Business:", "", 40},
    {"Text1", 11, T, "Frame1", 2, 2, 11, 1, 14, nullptr, "223", 11},
    {"Label1", 16, L, "Frame1", 2, 2, 26, 1, 4, "ext.", "", 41},
    {"Text1", 12, T, "Frame1", 2, 2, 31, 1, 6, nullptr, "224", 12},
    {"Frame1", 1, F, "Frame1", 0, 7, 35, 8, 41, "", "", 32},
    {"Label1", 17, L, "Frame1", 0, 7, 36, 1, 25, " Credit Card Information ", "", 35},
    {"Label1", 18, L, "Frame1", 1, 0, 1, 1, 5, "Type:", "", 36},
    {"Combo1", 0, ControlKind::kComboBox, "Frame1", 1, 0, 7, 1, 31, nullptr, "1256", 13},
    {"Label1", 19, L, "Frame1", 1, 2, 4, 1, 7, "Number:", "", 33},
    {"Text1", 13, T, "Frame1", 1, 2, 12, 1, 26, nullptr, "1213", 14},
    {"Label1", 20, L, "Frame1", 1, 4, 1, 2, 10, "Expiration Month:", "", 34},
    {"Text1", 14, T, "Frame1", 1, 5, 12, 1, 6, nullptr, "1214", 15},
    {"Label1", 21, L, "Frame1", 1, 4, 20, 2, 10, "Expiration Year:", "", 42},
    {"Text1", 15, T, "Frame1", 1, 5, 31, 1, 6, nullptr, "1215", 16},
    {"IDOK", kSingle, ControlKind::kCommandButton, "", 0, 20, 20, 3, 13, "&Order", "", 17},
    {"IDCANCEL", kSingle, ControlKind::kCommandButton, "", 0, 20, 46, 3, 13, "&Cancel", "", 18},
};

TEST_F(OrderFormTest, EveryControlSitsWhereTheDesignPutsIt) {
  ShowForm();
  EXPECT_EQ(form_->Caption(), " Ostrel Virus Scan ");
  EXPECT_EQ(form_->Tag(), "REGISTER");
  EXPECT_EQ(form_->Width(), 80);
  EXPECT_EQ(form_->Height(), 25);
  for (const DesignRow& r : kDesign) {
    const forms::Control* c = form_->Find(r.name, static_cast<int16_t>(r.index));
    ASSERT_NE(c, nullptr) << r;
    EXPECT_EQ(c->Kind(), r.kind) << r;
    EXPECT_EQ(c->Top(), r.row) << r;
    EXPECT_EQ(c->Left(), r.col) << r;
    EXPECT_EQ(c->Height(), r.rows) << r;
    EXPECT_EQ(c->Width(), r.cols) << r;
    // Left out for the text boxes, the list and Label1(0) to Label1(2), whose captions are the
    // product descriptions filled in at load.
    if (r.caption) {
      EXPECT_EQ(c->Caption(), r.caption) << r;
    }
    EXPECT_EQ(c->Tag(), r.tag) << r;
    EXPECT_EQ(c->TabIndex(), r.tab) << r;
    if (r.container[0] == '\0') {
      EXPECT_EQ(c->Container(), nullptr) << r;
    } else {
      ASSERT_NE(c->Container(), nullptr) << r;
      EXPECT_EQ(c->Container(), form_->Find(r.container, static_cast<int16_t>(r.container_index)))
          << r;
    }
    if (r.kind == T) {
      EXPECT_EQ(c->GetBorderStyle(), forms::BorderStyle::kNone) << r;
    }
    if (r.kind == L && r.index >= 3) {
      EXPECT_EQ(c->GetAlignment(), Alignment::kRight) << r;
    }
    // The lower bound matters for a label outside the array, such as MaskLabel, which carries
    // kSingle instead of a position; no alignment is demanded of it.
    if (r.kind == L && r.index >= 0 && r.index <= 2) {
      EXPECT_EQ(c->GetAlignment(), Alignment::kCenter) << r;
    }
  }
  // The loop goes from the table to the form and would not notice a control the table lacks; these
  // sizes catch an extra array element. They have to change together with the table.
  EXPECT_EQ(form_->Array("Label1").size(), 22u);
  EXPECT_EQ(form_->Array("Text1").size(), 16u);
  EXPECT_EQ(form_->Array("Frame1").size(), 3u);
  // Esc acts as a press of this button. No default button exists, which fits Enter in a field
  // moving the focus on instead of placing the order.
  EXPECT_TRUE(form_->Ctl("IDCANCEL").Cancel());
  EXPECT_EQ(form_->DefaultButton(), nullptr);
}

// Starting from null gives the first control, and the step after Cancel wraps round to it. Labels
// and frames have tab indexes too, but must not turn up in the walk.
TEST_F(OrderFormTest, TabOrderRunsFieldsListCardFieldsAndButtons) {
  ShowForm();
  std::vector<const forms::Control*> want;
  for (int i = 0; i <= 12; ++i) want.push_back(&Field(i));
  want.push_back(&CardType());
  for (int i = 13; i <= 15; ++i) want.push_back(&Field(i));
  want.push_back(&form_->Ctl("IDOK"));
  want.push_back(&form_->Ctl("IDCANCEL"));
  const forms::Control* c = nullptr;
  for (size_t k = 0; k < want.size(); ++k) {
    c = form_->NextInTabOrder(c);
    ASSERT_EQ(c, want[k]) << "step " << k;
  }
  EXPECT_EQ(form_->NextInTabOrder(c), want[0]);
}

// The captions are separate labels laid over the frames: Label1(13) sits at row 2, col 36 of
// Frame1(0), one column right of the corner of Frame1(2) at row 2, col 35. If a frame were painted
// after its label, the caption would be missing from the screen.
TEST_F(OrderFormTest, BorderCaptionsAreDrawnOnTheFrameTopLines) {
  ShowForm();
  for (const char* caption : {" Telephone ", " Credit Card Information "}) {
    int row = -1, col = -1;
    ASSERT_TRUE(rig_->screen->Find(caption, &row, &col)) << caption;
    // The frame's top-left corner is the cell just before the caption and
    // its top line goes on after it.
    const uint8_t corner = rig_->screen->At(row, col - 1).ch;
    const uint8_t line =
        rig_->screen->At(row, col + static_cast<int>(std::string(caption).size())).ch;
    // Accepts the whole span 179 to 218, the line drawing characters of the DOS code page 437, so
    // the check does not depend on single or double borders.
    EXPECT_TRUE(corner >= 179 && corner <= 218) << caption << " corner " << int(corner);
    EXPECT_TRUE(line >= 179 && line <= 218) << caption << " line " << int(line);
  }
}

TEST_F(OrderFormTest, LoadFillsTablesListAndDefaultDescriptions) {
  // Cleared first so that the lengths found afterwards can only come from loading the form.
  // Entries 16 to 30 belong to no text box, as Text1 ends at 15, and must stay zero.
  state_.FieldMaxLength.fill(0);
  ShowForm();
  EXPECT_EQ(state_.FieldMaxLength[0], 15);
  EXPECT_EQ(state_.FieldMaxLength[13], 30);
  EXPECT_EQ(state_.FieldRequired[15], 1);
  for (int i = 16; i <= 30; ++i) {
    EXPECT_EQ(state_.FieldMaxLength[i], 0) << i;
    EXPECT_EQ(state_.FieldRequired[i], 0) << i;
  }
  ASSERT_EQ(CardType().ListCount(), 3);
  EXPECT_EQ(CardType().List(0), "American Express");
  EXPECT_EQ(CardType().List(1), "MasterCard");
  EXPECT_EQ(CardType().List(2), "Visa");
  // Filling the list must not choose an entry; -1 means that no card type is picked yet.
  EXPECT_EQ(CardType().ListIndex(), -1);
  EXPECT_EQ(form_->Ctl("Label1", 0).Caption(),
            "Thank you for ordering Ostrel Antivirus for DOS and Windows.");
  EXPECT_EQ(form_->Ctl("Label1", 1).Caption(),
            "We will bill your credit card for the purchase price plus");
  EXPECT_EQ(form_->Ctl("Label1", 2).Caption(),
            "shipping/handling.  Your order will be processed as soon as possible.");
  int row, col;
  EXPECT_TRUE(rig_->screen->Find("We will bill your credit card", &row, &col));
}

// Each description falls back to its default on its own. Description2 is present but under
// [Other], so the middle label keeps the built-in line, while the spaces around "Line three"
// survive the read.
TEST_F(OrderFormTest, DescriptionsComeFromTheProductSection) {
  Put("telvane.ini",
      "[Product]\r\nDescription1=Line one\r\nDescription3=  Line three  \r\n[Other]\r\n"
      "Description2=not this\r\n");
  ShowForm();
  EXPECT_EQ(form_->Ctl("Label1", 0).Caption(), "Line one");
  EXPECT_EQ(form_->Ctl("Label1", 1).Caption(),
            "We will bill your credit card for the purchase price plus");
  EXPECT_EQ(form_->Ctl("Label1", 2).Caption(), "  Line three  ");
}

// The four colours differ from each other, so a swap of foreground and background, or of dialog
// and text box colours, shows up. An 80 by 25 form on a screen of the same size has to land at 0,
// 0.
TEST_F(OrderFormTest, LoadCentresAndColoursTheForm) {
  forms::ScreenSettings scheme = rig_->runtime->screen_settings();
  scheme.dialog_fore = 1;
  scheme.dialog_back = 3;
  scheme.textbox_fore = 14;
  scheme.textbox_back = 4;
  rig_->runtime->SetScreenSettings(scheme);
  ShowForm();
  EXPECT_EQ(form_->Left(), 0);
  EXPECT_EQ(form_->Top(), 0);
  EXPECT_EQ(form_->BackColor(), 3);
  EXPECT_EQ(form_->Ctl("Label1", 17).ForeColor(), 1);
  EXPECT_EQ(form_->Ctl("Frame1", 2).BackColor(), 3);
  EXPECT_EQ(CardType().BackColor(), 3);
  EXPECT_EQ(Field(9).ForeColor(), 14);
  EXPECT_EQ(Field(9).BackColor(), 4);
  EXPECT_EQ(form_->Ctl("IDOK").BackColor(), 3);
  EXPECT_EQ(form_->Ctl("IDCANCEL").BackColor(), 3);
}

// "Foreground" 16 is no colour: only element 0 of each dialog array gets
// the configured background, every other label and frame keeps the form's
// design (black on light grey), and the text boxes are coloured normally.
// The screen is set up as the program sets it up from that scheme.
TEST_F(OrderFormTest, ForegroundSixteenColoursOnlyElementZeroOfEachArray) {
  UseDialogColors(16, 1);
  ShowForm();
  using Pair = std::pair<int, int>;
  auto colours = [this](const char* name, int16_t i) {
    const forms::Control& c = form_->Ctl(name, i);
    return Pair(c.ForeColor(), c.BackColor());
  };
  EXPECT_EQ(colours("Label1", 0), Pair(0, 1));
  for (int16_t i = 1; i <= 21; ++i) EXPECT_EQ(colours("Label1", i), Pair(0, 7)) << "Label1 " << i;
  EXPECT_EQ(colours("Frame1", 0), Pair(0, 1));
  EXPECT_EQ(colours("Frame1", 1), Pair(0, 7));
  EXPECT_EQ(colours("Frame1", 2), Pair(0, 7));
  EXPECT_EQ(colours("Combo1", 0), Pair(0, 1));
  for (int16_t i = 0; i < 16; ++i) EXPECT_EQ(colours("Text1", i), Pair(7, 0)) << "Text1 " << i;
  // On the screen: the description line on blue, the next one on grey.
  const int row0 = form_->Top() + 1, row1 = row0 + 1;
  // Row 0 of the design is one line below the form's top because of the border, and column 40 lies
  // well inside the 78 columns of both labels.
  EXPECT_EQ(rig_->screen->At(row0, 40).bg, 1);
  EXPECT_EQ(rig_->screen->At(row1, 40).bg, 7);
}

// A scheme whose dialog colours are both colours is what the forms are
// designed in, so controls the walk does not reach (the buttons' text)
// follow it too.
TEST_F(OrderFormTest, AValidSchemeIsAlsoTheDesign) {
  UseDialogColors(14, 1);
  ShowForm();
  EXPECT_EQ(form_->Ctl("IDOK").ForeColor(), 14);
  EXPECT_EQ(form_->Ctl("Label1", 21).BackColor(), 1);
}

TEST_F(OrderFormTest, CentresOnALargerScreenRoundingHalvesToEven) {
  // The form goes before the rig because it works with the rig's clock, and for the same reason
  // the new rig has to exist before the new form is made. The spare room is 101 - 80 = 21 columns
  // and 30 - 25 = 5 rows, half of which gives 10.5 and 2.5.
  form_.reset();
  rig_.reset();
  rig_ = std::make_unique<forms::MemoryRig>(101, 30);
  form_ = std::make_unique<Register>(state_, mouse_, dialogs_, rig_->clock, settings_.product);
  ShowForm();
  EXPECT_EQ(form_->Left(), 10);  // 10.5 rounds to 10
  EXPECT_EQ(form_->Top(), 2);    // 2.5 rounds to 2
}

// One field's filter put to the test: the text typed key by key, what the field holds afterwards,
// and how many alerts sounded, one for each refused key.
struct TypingCase {
  int field;
  const char* typed;
  const char* result;
  int alerts;
};

std::ostream& operator<<(std::ostream& os, const TypingCase& c) {
  return os << "field " << c.field << " typed \"" << c.typed << "\"";
}

// A key is refused for its character or because the field is full. In field 14, "1a2 3" loses the
// letter, the space, and then the 3 because two digits are the limit, hence three alerts. Field 7
// turns letters into capitals, so "n1 y" becomes NY with two keys refused.
TEST_F(OrderFormTest, TypingIntoEachFieldKeepsWhatItsFilterAllows) {
  const TypingCase cases[] = {
      {0, "Jo Ann-1", "Jo Ann-1", 0},
      {0, "Bartholomew Jonas", "Bartholomew Jon", 2},  // 15 characters at most
      {1, "AB", "A", 1},
      {7, "n1 y", "NY", 2},
      {7, "-a", "-A", 0},
      {8, "62701-1234x", "62701-1234", 1},
      {10, "(555) 123-4567x", "(555)123-4567", 2},
      {11, "555.0199", "5550199", 1},
      {12, "12a3", "123", 1},
      {13, "4111 1111-1111.1111", "4111 1111-11111111", 1},
      {14, "1a2 3", "12", 3},
      {15, "20x301", "2030", 2},
  };
  ShowForm();
  for (const TypingCase& c : cases) {
    // The cases share one form, so the field is emptied before typing and alerts are counted from
    // the value taken just before. Without this, the second case on field 0 would start with the
    // first one's text.
    Field(c.field).SetText("");
    Field(c.field).SetFocus();
    const int before = speaker_.alerts();
    Type(c.typed);
    EXPECT_EQ(Field(c.field).Text(), c.result) << c;
    EXPECT_EQ(speaker_.alerts() - before, c.alerts) << c;
  }
  // Keeps the two reads below from indexing an empty list. An alert starts with 1200 Hz followed
  // by 800 Hz.
  ASSERT_FALSE(speaker_.tones.empty());
  EXPECT_EQ(speaker_.tones[0].hz, 1200);
  EXPECT_EQ(speaker_.tones[1].hz, 800);
}

// The length limit counts the text already there even when all of it is selected, so a letter
// typed over the selected NY is refused, not put in its place. Backspace is no character to the
// filter: it deletes the selection, and after that "ca" fits.
TEST_F(OrderFormTest, FullSelectedFieldRefusesALetterButTakesBackspace) {
  ShowForm();
  Field(7).SetText("NY");
  Field(6).SetFocus();
  Key(forms::kKeyTab);  // entering the field selects all of it
  ASSERT_TRUE(Field(7).HasFocus());
  EXPECT_EQ(Field(7).SelStart(), 0);
  EXPECT_EQ(Field(7).SelLength(), 2);
  Type("c");
  EXPECT_EQ(Field(7).Text(), "NY");
  EXPECT_EQ(speaker_.alerts(), 1);
  Key(forms::kKeyBackspace);
  EXPECT_EQ(Field(7).Text(), "");
  Type("ca");
  EXPECT_EQ(Field(7).Text(), "CA");
  EXPECT_EQ(speaker_.alerts(), 1);
}

TEST_F(OrderFormTest, FocusSelectsAllAndLeavingPutsTheCaretHome) {
  ShowForm();
  Field(4).SetText("1 Main Street");
  Field(3).SetFocus();
  Key(forms::kKeyTab);
  ASSERT_TRUE(Field(4).HasFocus());
  EXPECT_EQ(Field(4).SelStart(), 0);
  EXPECT_EQ(Field(4).SelLength(), 13);
  // End drops the selection and puts the caret behind the 13 characters, so the zeros checked
  // below have to come from leaving the field.
  Key(forms::kKeyEnd);
  Key(forms::kKeyTab);
  EXPECT_FALSE(Field(4).HasFocus());
  EXPECT_EQ(Field(4).SelStart(), 0);
  EXPECT_EQ(Field(4).SelLength(), 0);
  EXPECT_EQ(Field(4).Text(), "1 Main Street");
}

// Goes through 17 stops, 12 fields, the list, 3 more fields and Order, and ends as soon as Order
// has the focus, so the button itself is not pressed. Empty required fields do not hold Enter up;
// they are checked only when the order is placed.
TEST_F(OrderFormTest, EnterWalksTheFieldsTheListAndStopsAtOrder) {
  ShowForm();
  Field(0).SetFocus();
  std::vector<const forms::Control*> want;
  for (int i = 1; i <= 12; ++i) want.push_back(&Field(i));
  want.push_back(&CardType());
  for (int i = 13; i <= 15; ++i) want.push_back(&Field(i));
  want.push_back(&form_->Ctl("IDOK"));
  for (size_t k = 0; k < want.size(); ++k) {
    Key(forms::kKeyEnter);
    ASSERT_EQ(form_->ActiveControl(), want[k]) << "after Enter number " << k + 1;
  }
  // Enter must neither leave a character in a field nor count as a refused key.
  for (int i = 0; i < kFieldCount; ++i) EXPECT_EQ(Field(i).Text(), "") << i;
  EXPECT_EQ(speaker_.alerts(), 0);
  EXPECT_TRUE(form_->Visible());
}

// Enter on the open card-type list chooses the entry, closes the list and
// moves on to the card number, as Enter on the closed list does.
TEST_F(OrderFormTest, EnterOnTheOpenCardTypeListChoosesAndMovesToTheCardNumber) {
  ShowForm();
  CardType().SetFocus();
  Key(forms::kKeyAltDown);
  ASSERT_TRUE(CardType().DroppedDown());
  // With nothing chosen the open list starts on American Express, so two steps down pass
  // MasterCard and reach Visa.
  Key(forms::kKeyDown);
  Key(forms::kKeyDown);
  Key(forms::kKeyEnter);
  EXPECT_FALSE(CardType().DroppedDown());
  EXPECT_EQ(CardType().Text(), "Visa");
  EXPECT_EQ(form_->ActiveControl(), &Field(13));
  // Esc closes the open list without choosing and leaves the focus there.
  CardType().SetFocus();
  Key(forms::kKeyAltDown);
  // Moves off Visa to MasterCard, so finding Visa afterwards shows that Esc dropped the move.
  Key(forms::kKeyUp);
  Key(forms::kKeyEsc);
  EXPECT_EQ(CardType().Text(), "Visa");
  EXPECT_EQ(form_->ActiveControl(), &CardType());
  EXPECT_TRUE(form_->Visible());
}

// Both fields are full and take digits only, so a filter that treated Tab or Esc as characters
// would refuse them and sound an alert.
TEST_F(OrderFormTest, TabAndEscStillWorkFromAFullDigitsField) {
  ShowForm();
  Field(14).SetText("12");
  Field(15).SetText("2030");
  Field(14).SetFocus();
  Key(forms::kKeyTab);
  EXPECT_TRUE(Field(15).HasFocus());
  rig_->screen->PushKey(forms::kKeyEsc);
  // Runs while the question is open, because it is queued after the Esc that opens it and before
  // the Alt+N that closes it. In any other place it would not read the caption of the open box.
  rig_->screen->PushCall(
      [this] { boxes_.push_back(dialogs_.MsgBoxYesNo().Ctl("Label1", 0).Caption()); });
  rig_->screen->PushKey(forms::AltKey('n'));
  Run();
  EXPECT_EQ(boxes_, std::vector<std::string>{"Are you sure you want to cancel?"});
  EXPECT_EQ(speaker_.alerts(), 1);  // the question's alert, no refused key
  EXPECT_EQ(Field(15).Text(), "2030");
}

// Only the first gap is reported per press, in form order: field 0 before field 6, and the card
// type before the card number. A required field holding only spaces counts as missing and is
// emptied.
TEST_F(OrderFormTest, MissingEntriesAreReportedInFormOrder) {
  const std::string missing = "You are missing a required entry.";
  ShowForm();
  FillOrder();
  Field(0).SetText("   ");
  Field(6).SetText("");
  Press("IDOK", {forms::kKeyEnter});
  EXPECT_EQ(boxes_, std::vector<std::string>{missing});
  EXPECT_EQ(Field(0).Text(), "");
  EXPECT_TRUE(Field(0).HasFocus());
  EXPECT_EQ(Field(6).Text(), "");
  EXPECT_EQ(state_.OrderSaved, 0);
  EXPECT_TRUE(form_->Visible());

  // Refills the fields emptied above but leaves the card type blank, so the two gaps left are the
  // type and the number.
  FillOrder("");
  Field(13).SetText("");
  boxes_.clear();
  Press("IDOK", {forms::kKeyEnter});
  EXPECT_EQ(boxes_, std::vector<std::string>{missing});
  EXPECT_TRUE(CardType().HasFocus());

  CardType().SetText("Visa");
  boxes_.clear();
  Press("IDOK", {forms::kKeyEnter});
  EXPECT_EQ(boxes_, std::vector<std::string>{missing});
  EXPECT_TRUE(Field(13).HasFocus());
  EXPECT_FALSE(std::filesystem::exists("TELVDLG.DAT"));
}

// The optional fields are MI, Company, Address 2, Country, the business number and its extension.
// Spaces around real text are stored as typed, unlike a required entry made of spaces alone.
TEST_F(OrderFormTest, OptionalFieldsMayStayEmptyAndSpacesAreKept) {
  ShowForm();
  FillOrder();
  for (int i : {1, 3, 5, 9, 11, 12}) Field(i).SetText("");
  Field(2).SetText(" Lee ");
  Press("IDOK");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(state_.OrderSaved, 1);
  EXPECT_FALSE(form_->Visible());
  EXPECT_EQ(Field(2).Text(), " Lee ");
}

// An order with one fault and the state it must leave: the message, the Text1 index that gets the
// focus, and the month and year still shown. An empty month_after or year_after means the check
// cleared the bad value.
struct ValidationCase {
  const char* month;
  const char* year;
  const char* type;
  const char* number;
  const char* message;
  int focus;
  const char* month_after;
  const char* year_after;
};

// With the clock in December 2026 the allowed years are 2026 to 2026 + 20 = 2046, so 2025 and 2047
// fall just outside. 12/2026 passes both range checks but is still reported as possibly expired,
// since the current month does not count as ahead. In that case, and for a number that does not
// fit the card type, the entries stay for the user to correct.
TEST_F(OrderFormTest, ValidationReportsFocusesAndEmptiesAsEachCheckSays) {
  rig_->clock.SetDateTime({2026, 12, 23, 10, 0, 0, 0});
  const ValidationCase cases[] = {
      {"13", "2028", "Visa", "4111111111111111",
       "Please enter an expiration month\rin the range 1 to 12.", 14, "", "2028"},
      {"3", "2025", "Visa", "4111111111111111",
       "Please enter an expiration year\rin the range 2026 to 2046.", 15, "3", ""},
      {"3", "2047", "Visa", "4111111111111111",
       "Please enter an expiration year\rin the range 2026 to 2046.", 15, "3", ""},
      {"12", "2026", "Visa", "4111111111111111",
       "Your credit card may have expired!\r\rMake sure you entered the correct\r"
       "expiration date and try again.",
       14, "12", "2026"},
      {"3", "2028", "MasterCard", "4111-1111-1111-1111",
       "Invalid card number for MasterCard.\rPlease check your number and try again.", 13, "3",
       "2028"},
  };
  ShowForm();
  for (const ValidationCase& c : cases) {
    // Fills in a valid order first and then spoils it, because FillOrder would overwrite the
    // values set below.
    FillOrder(c.type);
    Field(14).SetText(c.month);
    Field(15).SetText(c.year);
    Field(13).SetText(c.number);
    // Puts the focus where no case expects it, so that the check after the press shows a real
    // move.
    Field(0).SetFocus();
    boxes_.clear();
    Press("IDOK", {forms::kKeyEnter});
    const std::string where = std::string(c.month) + "/" + c.year + " " + c.type;
    EXPECT_EQ(boxes_, std::vector<std::string>{c.message}) << where;
    EXPECT_TRUE(Field(c.focus).HasFocus()) << where;
    EXPECT_EQ(Field(14).Text(), c.month_after) << where;
    EXPECT_EQ(Field(15).Text(), c.year_after) << where;
    EXPECT_EQ(Field(13).Text(), c.number) << where;
    EXPECT_EQ(state_.OrderSaved, 0) << where;
  }
  EXPECT_FALSE(std::filesystem::exists("TELVDLG.DAT"));
}

// In 2040 the last year allowed is 2040 + 20 = 2060, and 2061 is the first one refused.
TEST_F(OrderFormTest, ExpiryYearLimitRollsWithTheClock) {
  rig_->clock.SetDateTime({2040, 5, 1, 9, 0, 0, 0});
  ShowForm();
  FillOrder();
  Field(15).SetText("2060");
  Press("IDOK");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(state_.OrderSaved, 1);

  // The accepted order only hid the form, so showing it again finds the other entries still filled
  // in and the year is the one thing wrong.
  form_->Show();
  Field(15).SetText("2061");
  Press("IDOK", {forms::kKeyEnter});
  EXPECT_EQ(boxes_, std::vector<std::string>{
                        "Please enter an expiration year\rin the range 2040 to 2060."});
}

// The card number passes its check with the spaces in it and goes into the record just as it was
// typed.
TEST_F(OrderFormTest, AcceptedOrderIsStoredCountedAndHidesTheForm) {
  ShowForm();
  FillOrder("American Express");
  Field(13).SetText("3782 822463 10005");
  Press("IDOK");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(state_.OrderSaved, 1);
  EXPECT_EQ(state_.CancelRequested, 0);
  EXPECT_FALSE(form_->Visible());
  const std::string file = Get("TELVDLG.DAT");
  EXPECT_NE(file.find("1213=3782 822463 10005\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("1256=American Express\r\n"), std::string::npos) << file;
}

TEST_F(OrderFormTest, OrderStaysOpenWhenTheRecordCannotBeWritten) {
  // A directory under the record's name makes the write fail. The form must then stay open with
  // the entries in place and count no order.
  std::filesystem::create_directory("TELVDLG.DAT");
  ShowForm();
  FillOrder();
  Press("IDOK", {forms::kKeyEnter});
  EXPECT_EQ(state_.OrderSaved, 0);
  EXPECT_TRUE(form_->Visible());
  ASSERT_EQ(boxes_.size(), 1u);  // one failure, told once
  EXPECT_NE(boxes_[0].find("Bad error"), std::string::npos) << boxes_[0];
}

// The one alert is the question's own. Nothing may be written, as the fields are stored only once
// the question is answered Yes.
TEST_F(OrderFormTest, CancelAnsweredNoLeavesEverythingAsItWas) {
  ShowForm();
  Field(0).SetText("Ann");
  Press("IDCANCEL", {forms::AltKey('n')});
  EXPECT_EQ(boxes_, std::vector<std::string>{"Are you sure you want to cancel?"});
  EXPECT_EQ(speaker_.alerts(), 1);
  EXPECT_EQ(state_.CancelRequested, 0);
  EXPECT_TRUE(form_->Visible());
  EXPECT_FALSE(std::filesystem::exists("TELVDLG.DAT"));
}

// Cancelling skips validation: month 99, which Order would refuse, is written as it stands, and so
// are the leading spaces of the name.
TEST_F(OrderFormTest, EscConfirmedYesStoresTheFieldsUncheckedAndHides) {
  ShowForm();
  Field(0).SetText("  Ann");
  Field(14).SetText("99");
  rig_->screen->PushKey(forms::kKeyEsc);
  rig_->screen->PushKey(forms::kKeyEnter);  // Yes, the question's default button
  Run();
  EXPECT_EQ(state_.CancelRequested, kTrue);
  EXPECT_EQ(state_.OrderSaved, 0);
  EXPECT_FALSE(form_->Visible());
  const std::string file = Get("TELVDLG.DAT");
  EXPECT_NE(file.find("201=  Ann\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("1214=99\r\n"), std::string::npos) << file;
}

// The modal display says what the user did, afresh for each display: a
// display after a saved one that is closed some other way is neither.
TEST_F(OrderFormTest, ModalRunReturnsWhatTheUserDid) {
  // The script queues its events before RunModal is called, since that call does not return until
  // the form is hidden.
  struct Case {
    const char* what;
    std::function<void()> script;
    OrderFormEnd end;
  };
  // The saved order comes first on purpose: OrderSaved stays 1 from then on, so a result taken
  // from that flag instead of the current display would turn the later cases into kSaved.
  const Case cases[] = {
      {"Order with everything filled in",
       [this] {
         // Filling in is queued as a call so that it happens on the form while it is displayed,
         // ahead of the Alt+O that places the order.
         rig_->screen->PushCall([this] { FillOrder(); });
         rig_->screen->PushKey(forms::AltKey('o'));
       },
       OrderFormEnd::kSaved},
      {"hidden without Order or Cancel",
       [this] { rig_->screen->PushCall([this] { form_->Hide(); }); }, OrderFormEnd::kClosed},
      {"Cancel answered No, then hidden",
       [this] {
         rig_->screen->PushKey(forms::kKeyEsc);
         rig_->screen->PushKey(forms::AltKey('n'));
         rig_->screen->PushCall([this] { form_->Hide(); });
       },
       OrderFormEnd::kClosed},
      {"Cancel answered Yes",
       [this] {
         rig_->screen->PushKey(forms::kKeyEsc);
         rig_->screen->PushKey(forms::kKeyEnter);
       },
       OrderFormEnd::kCancelled},
  };
  for (const Case& c : cases) {
    c.script();
    EXPECT_EQ(form_->RunModal(), c.end) << c.what;
    EXPECT_FALSE(form_->Visible()) << c.what;
    // Hiding leaves the form loaded; unloading makes the next case load it again.
    form_->Unload();
  }
  // Each flag keeps its record all the same: one save counted, one
  // confirmed Cancel.
  EXPECT_EQ(state_.OrderSaved, 1);
  EXPECT_EQ(state_.CancelRequested, kTrue);
}

// The form's today is that of the clock it was given, for the expiry check
// and for the stored date, whatever clock the screen's event loop runs on.
TEST_F(OrderFormTest, TodayComesFromTheClockHandedIn) {
  // Set to 2040 while the rig's clock stays in 2026. Year 2039 would pass by the rig's clock,
  // whose range ends at 2046, so its refusal shows which clock the check reads.
  platform::ManualClock later({2040, 5, 1, 9, 0, 0, 0});
  form_ = std::make_unique<Register>(state_, mouse_, dialogs_, later, settings_.product);
  ShowForm();
  FillOrder();
  Field(15).SetText("2039");  // still ahead by the screen's clock, 2026
  Press("IDOK", {forms::kKeyEnter});
  EXPECT_EQ(boxes_, std::vector<std::string>{
                        "Please enter an expiration year\rin the range 2040 to 2060."});
  EXPECT_EQ(state_.OrderSaved, 0);
  Field(15).SetText("2041");
  boxes_.clear();
  Press("IDOK");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(state_.OrderSaved, 1);
  const std::string file = Get("TELVDLG.DAT");
  // The stored date has no leading zeros and a two-digit year, so 1 May 2040 becomes 5/1/40.
  EXPECT_NE(file.find("OrderDate=5/1/40\r\n"), std::string::npos) << file;
}

// The card number is written to the record with the rest of the order, but a reloaded form must
// show that field empty, so the user types it again. The card type comes back both as text and as
// the matching list position, 2 for Visa.
TEST_F(OrderFormTest, ReloadShowsThePreviousOrderWithoutTheCardNumber) {
  ShowForm();
  FillOrder("Visa");
  Press("IDOK");
  ASSERT_EQ(state_.OrderSaved, 1);
  form_->Unload();

  ShowForm();
  EXPECT_EQ(Field(0).Text(), "Ann");
  EXPECT_EQ(Field(10).Text(), "(217)555-0100");
  EXPECT_EQ(Field(15).Text(), "2029");
  EXPECT_EQ(Field(13).Text(), "");
  EXPECT_EQ(CardType().Text(), "Visa");
  EXPECT_EQ(CardType().ListIndex(), 2);
  EXPECT_EQ(CardType().ListCount(), 3);  // the list is not filled twice
}

}  // namespace
}  // namespace orderkit::order
