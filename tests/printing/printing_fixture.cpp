#include "printing_fixture.h"

#include <gtest/gtest.h>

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

PrintHooks BoxHooks(forms::MemoryRig& rig, forms::Dialogs& dialogs, Printer& printer) {
  PrintHooks h;
  h.printer = &printer;
  h.message = [&dialogs](const std::string& text) { dialogs.MessageBox(text); };
  h.ask = [&dialogs](const std::string& text, const std::string& first, const std::string& second,
                     const std::string& title) {
    std::string t = text, a = first, b = second, c = title;
    return dialogs.MessageBox(t, a, b, c, 2, 1) != 0;
  };
  // Printing a file neither asks for a target nor ends the program.
  h.show_print_dialog = [](int16_t&, int16_t, int16_t, int16_t&, std::string&) {
    ADD_FAILURE() << "the print dialog was shown";
  };
  h.end_program = [] { ADD_FAILURE() << "the program was ended"; };
  h.pump = rig.runtime.get();
  h.clock = &rig.clock;
  return h;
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
