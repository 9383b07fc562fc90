#include "printing_fixture.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cctype>

#include "forms/runtime/keys.h"
#include "forms/runtime/runtime.h"

namespace orderkit::printing::testing {

namespace {
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

FieldLookup MemoryData(const Entries& entries) {
  Entries folded;
  for (const auto& [k, v] : entries) folded[{Lower(k.first), Lower(k.second)}] = v;
  return [folded](const std::string& section, const std::string& key, std::string& value) {
    auto it = folded.find({Lower(section), Lower(key)});
    if (it == folded.end()) return false;
    value = it->second;
    return true;
  };
}

std::string DataFileText(const Entries& entries) {
  std::string text, section;
  for (const auto& [k, v] : entries) {
    if (k.first != section || text.empty()) {
      section = k.first;
      text += "[" + section + "]\r\n";
    }
    text += k.second + "=" + v + "\r\n";
  }
  return text;
}

const Entries& LongestOrder() {
  static const Entries order = {
      {{"ORDER", "201"}, "Maximiliana-Ann"},  // 15
      {{"ORDER", "202"}, "Q"},
      {{"ORDER", "203"}, "Featherstonehaughton"},  // 20
      {{"ORDER", "204"}, "Northwind Traders Co"},
      {{"ORDER", "213"}, "12345 Longest Avenue Northwest"},  // 30
      {{"ORDER", "214"}, "Building 7, Floor 3, Suite 301"},
      {{"ORDER", "215"}, "Rancho Santa Margarita Heights"},
      {{"ORDER", "216"}, "CA"},
      {{"ORDER", "217"}, "92688-1234"},
      {{"ORDER", "218"}, "United States of America (USA)"},
      {{"ORDER", "222"}, "(714) 555-0101"},
      {{"ORDER", "223"}, "(714) 555-0102"},
      {{"ORDER", "224"}, "12345"},
      {{"ORDER", "1213"}, "4111 1111 1111 1111 - - - - -X"},  // 30
      {{"ORDER", "1214"}, "12"},
      {{"ORDER", "1215"}, "1999"},
      {{"ORDER", "1256"}, "American Express"},
      {{"System", "Version"}, "1.0"},
      {{"System", "OrderDate"}, "12/31/99"},
      {{"Product", "Product"}, "Ostrel AntiVirus for DOS and Windows"},
      {{"Product", "Price"}, "$49.95"},
      {{"Product", "Shipping"}, "$9.95"},
  };
  return order;
}

void BoxScreen::AnswerDialog(std::string target, int16_t copies_entered) {
  scripted_ = true;
  target_ = std::move(target);
  copies_entered_ = copies_entered;
}

void BoxScreen::ShowPrintDialog(int16_t& copies, int16_t text_colour, int16_t back_colour,
                                int16_t& cancelled, std::string& print_target) {
  shown_.push_back({copies, text_colour, back_colour});
  if (real_) {
    dialogs_.ShowPrintDialog(copies, text_colour, back_colour, cancelled, print_target);
  } else if (!scripted_) {
    ADD_FAILURE() << "the print dialog was shown";
    cancelled = -1;
  } else if (target_.empty()) {
    cancelled = -1;
  } else {
    cancelled = 0;
    copies = copies_entered_;
    print_target = target_;
  }
  if (after_) after_();
}

void BoxScreen::Message(const std::string& text) { dialogs_.MessageBox(text); }

bool BoxScreen::Ask(const std::string& text, const std::string& first, const std::string& second,
                    const std::string& title) {
  std::string t = text, a = first, b = second, c = title;
  return dialogs_.MessageBox(t, a, b, c, 2, 1) != 0;
}

void WallClockPump::WaitEventsOrReadable(int fd, int64_t deadline_ms) {
  pollfd p{fd, POLLIN, 0};
  clock_.PollUntil(&p, fd >= 0 ? 1 : 0, deadline_ms);
}

BoxScript::BoxScript(forms::MemoryRig& rig, forms::Dialogs& dialogs)
    : rig_(rig), dialogs_(dialogs) {
  rig_.screen->SetIdleHandler([this] { OnIdle(); });
}

BoxScript::~BoxScript() {
  rig_.screen->SetIdleHandler(nullptr);
  EXPECT_TRUE(answers_.empty()) << answers_.size() << " scripted answers were never asked for";
}

BoxScript& BoxScript::Answer(bool first_button, std::function<void()> before) {
  answers_.push_back({first_button, std::move(before)});
  return *this;
}

std::vector<std::string> BoxScript::Texts() const {
  std::vector<std::string> texts;
  for (const Box& b : shown_) texts.push_back(b.text);
  return texts;
}

void BoxScript::OnIdle() {
  forms::Form* active = rig_.runtime->ActiveForm();
  forms::Form& box = dialogs_.MsgBoxYesNo();
  if (active != &box) {
    if (active && other_) {
      other_(*active);
      return;
    }
    ADD_FAILURE() << "waiting for input with no message box up (form "
                  << (active ? active->Name() : std::string("none")) << ")";
    rig_.screen->PushKey(forms::kKeyEsc);
    return;
  }
  Box seen;
  seen.text = box.Ctl("Label1", 0).Caption();
  seen.first = box.Ctl("IDYES").Caption();
  seen.second = box.Ctl("IDNO").Caption();
  seen.two_buttons = box.Ctl("IDNO").Visible();
  seen.title = box.Caption();
  shown_.push_back(seen);
  Reply reply{true, {}};
  if (answers_.empty()) {
    ADD_FAILURE() << "unexpected message box: \"" << seen.text << "\"";
  } else {
    reply = std::move(answers_.front());
    answers_.pop_front();
  }
  if (reply.before) reply.before();
  if (!reply.first) rig_.screen->PushKey(forms::kKeyTab);
  rig_.screen->PushKey(forms::kKeyEnter);
}

}  // namespace orderkit::printing::testing
