#include "forms/message_box.h"

#include <cmath>
#include <cstdio>

#include "base/numbers.h"
#include "forms/colors.h"
#include "forms/dialogs.h"
#include "forms/runtime/runtime.h"

namespace orderkit::forms {
namespace {

void DesignMsgBoxYesNo(Form& f) {
  f.Move(17, 5, 54, 16);
  f.SetCaption("");
  f.Add(ControlKind::kCommandButton, "IDYES", kNoIndex, 11, 9, 3, 13, "&Yes", 1).SetDefault(true);
  f.Add(ControlKind::kCommandButton, "IDNO", kNoIndex, 11, 28, 3, 13, "&No", 2);
  // The message is shown as given: its "&" (AT&F) marks no access key.
  f.Add(ControlKind::kLabel, "Label1", 0, 2, 1, 8, 50, "").SetUseMnemonic(false);
  for (const char* name : {"IDYES", "IDNO"}) {
    f.Ctl(name).on_click = [&f](Control& button) {
      f.SetTag(button.Caption());
      f.Hide();
    };
  }
}

void LoadMsgBoxYesNo(Form& f) {
  ApplyColors(f);
  f.Ctl("IDYES").SetBackColor(ColorScheme().dialog_back);
  f.Ctl("IDNO").SetBackColor(ColorScheme().dialog_back);
}

void DesignAskprint(Form& f) {
  f.Move(15, 3, 57, 17);
  f.SetCaption("Ostrel Virus Scan");
  f.Add(ControlKind::kLabel, "Label1", 0, 1, 1, 10, 53)
      .SetAlignment(Alignment::kCenter)
      .SetUseMnemonic(false);
  f.Add(ControlKind::kCommandButton, "Command1", 0, 12, 6, 3, 11, "&Retry", 1).SetDefault(true);
  f.Add(ControlKind::kCommandButton, "Command1", 1, 12, 23, 3, 11, "&Print", 2);
  f.Add(ControlKind::kCommandButton, "Command1", 2, 12, 39, 3, 11, "&Quit", 3).SetCancel(true);
  for (Control* button : f.Array("Command1")) {
    button->on_click = [&f](Control& c) {
      f.SetTag(std::to_string(c.Index()));
      f.Hide();
    };
  }
}

void LoadAskprint(Form& f) {
  ApplyColors(f);
  f.SetCaption(kDefaultTitle);
  for (Control* button : f.Array("Command1")) button->SetBackColor(ColorScheme().dialog_back);
  CenterFormTruncated(f);
}

// The measured width and the number of CR characters: w is one more than
// the longest line that a CR ends; what follows the last CR is not measured.
void Measure(const std::string& text, int* w, int* n) {
  size_t first = text.find('\r');
  *w = first == std::string::npos ? 0 : static_cast<int>(first) + 1;
  *n = 0;
  size_t from = 0;
  for (size_t cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r', from)) {
    ++*n;
    *w = std::max(*w, static_cast<int>(cr - from) + 1);
    from = cr + 1;
  }
}

// Without a screen (before the run time is up) the message goes to stderr
// and the answer is the cautious one.
int16_t NoScreen(const std::string& text, int16_t answer) {
  std::string line = text;
  for (char& c : line) {
    if (c == '\r') c = '\n';
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  return answer;
}

}  // namespace

void PrepareMsgBoxYesNo(Form& form) {
  form.design = DesignMsgBoxYesNo;
  form.on_load = LoadMsgBoxYesNo;
}

void PrepareAskprint(Form& form) {
  form.design = DesignAskprint;
  form.on_load = LoadAskprint;
}

// Where the design puts the message label; the buttons are placed from it.
constexpr int kLabelDesignLeft = 1;

int16_t Dialogs::MessageBox(std::string& text, std::string& firstCaption,
                            std::string& secondCaption, std::string& title, int16_t alignment,
                            int16_t twoButtons) {
  if (firstCaption.empty()) firstCaption = twoButtons != 0 ? "&Yes" : "OK";
  if (secondCaption.empty()) secondCaption = "&No";
  if (title.empty()) title = kDefaultTitle;
  if (Runtime::Installed() == nullptr) return NoScreen(text, 0);
  Form& f = msg_box_yes_no_;
  f.Load();
  f.SetCaption(title);
  Control& label = f.Ctl("Label1", 0);
  Control& yes = f.Ctl("IDYES");
  Control& no = f.Ctl("IDNO");
  label.SetCaption(text);
  yes.SetCaption(firstCaption);
  no.SetCaption(secondCaption);
  f.SetTag("");

  int w = 0, n = 0;
  Measure(text, &w, &n);
  w = std::max(w, yes.Width() + no.Width() + 10);
  w = std::max(w, static_cast<int>(title.size()));
  n = std::max(n, 3);

  // A message of more lines (or longer lines) than the screen holds is cut
  // at the screen's edge, so the box and its buttons stay on the screen.
  // Screens smaller than the design are not drawn at all.
  const Runtime& rt = *Runtime::Installed();
  const int rows = std::max(rt.ScreenRows(), 25), columns = std::max(rt.ScreenColumns(), 80);
  label.SetWidth(std::min(w + 2, columns - 2)).SetHeight(std::min(n + 2, rows - yes.Height() - 6));
  label.SetAlignment(alignment == 1   ? Alignment::kRight
                     : alignment == 2 ? Alignment::kCenter
                                      : Alignment::kLeft);
  f.SetWidth(label.Width() + 2);
  f.SetHeight(yes.Height() + label.Height() + 6);
  int top = label.Height() + 3;
  yes.SetTop(top);
  no.SetTop(top);
  if (twoButtons != 0) {
    yes.SetLeft(kLabelDesignLeft + 3);
    no.SetVisible(true);
    no.SetLeft(f.Width() - no.Width() - 5);
  } else {
    no.SetVisible(false);
    yes.SetLeft(static_cast<int>(RoundHalfEven(f.Width() / 2.0 - yes.Width() / 2.0)));
  }
  // The label is as wide as the box's inside; at its design column 1 its
  // last column would sit under the right border and cut a message that
  // fills it ("Can't Continue"), so it starts at the inside's first column.
  label.SetLeft(0);
  CenterFormRounded(f);
  // Every message starts with the first button focused, so Enter answers
  // it whatever was pressed last time.
  f.SetFocusTo(&yes);
  f.ShowModal();
  f.Hide();
  return f.Tag() == firstCaption ? -1 : 0;
}

void Dialogs::MessageBox(const std::string& text) {
  std::string t = text, first, second, title;
  MessageBox(t, first, second, title, 2, 0);
}

int16_t Dialogs::AskRetryPrintQuit(const std::string& text) {
  if (Runtime::Installed() == nullptr) return NoScreen(text, 2);
  Form& f = askprint_;
  f.Load();
  f.Ctl("Label1", 0).SetCaption(text);
  f.ShowModal();
  int16_t result = static_cast<int16_t>(RoundHalfEven(LeadingNumber(f.Tag())));
  f.Unload();
  return result;
}

}  // namespace orderkit::forms
