#include "order/order_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/state.h"
#include "base/text.h"
#include "forms/colors.h"

namespace orderkit::order::testing {

void OrderFormTest::SetUp() {
  work_ = std::make_unique<orderkit::testing::WorkDir>("orderkit-order");
  dir_ = work_->path();
  rig_ = std::make_unique<forms::MemoryRig>(80, 25);
  rig_->clock.SetDateTime({2026, 12, 23, 10, 0, 0, 0});
  form_ = std::make_unique<Register>(state_, mouse_, dialogs_, rig_->clock, settings_.product);
}

void OrderFormTest::TearDown() {
  form_.reset();
  rig_.reset();
  work_.reset();
}

void OrderFormTest::ShowForm() {
  form_->Show();
  Run();
}

void OrderFormTest::FillOrder(const std::string& card_type) {
  const char* values[] = {
      "Ann", "Q",     "Lee", "Lee & Co",      "1 Main St", "Suite 4", "Springfield",
      "IL",  "62701", "USA", "(217)555-0100", "555-0199",  "42",      "4111 1111 1111 1111",
      "06",  "2029"};
  for (int i = 0; i < 16; ++i) Field(i).SetText(values[i]);
  CardType().SetText(card_type);
}

void OrderFormTest::Press(const char* button, const std::vector<int32_t>& answers) {
  for (int32_t key : answers) {
    rig_->screen->PushCall(
        [this] { boxes_.push_back(dialogs_.MsgBoxYesNo().Ctl("Label1", 0).Caption()); });
    rig_->screen->PushKey(key);
  }
  form_->Ctl(button).Click();
  Run();
}

void OrderFormTest::Put(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
  // The program reads its settings once at start; a test that writes them
  // gives the form what such a start would have read.
  if (EqualNoCase(name, kSettingsFile)) settings_ = ParseSettings(bytes);
}

std::string OrderFormTest::Get(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace orderkit::order::testing
