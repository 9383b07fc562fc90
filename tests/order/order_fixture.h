#pragma once
// What the order form tests share: a fresh working directory per test, the
// in-memory screen on a manual clock, a speaker that records what the user
// would have heard, and a loaded order form.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/settings.h"
#include "forms/colors.h"
#include "forms/dialogs.h"
#include "forms/runtime/memory_screen.h"
#include "order/register_form.h"
#include "support/recording_speaker.h"
#include "support/temp_dir.h"

namespace orderkit::order::testing {

using orderkit::testing::RecordingSpeaker;

class OrderFormTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The form shown modeless, so a test can type into it and look at it
  // between DoEvents calls.
  void ShowForm();
  // Sets the screen up as the program does from a scheme with these dialog
  // colours.
  void UseDialogColors(int fore, int back) {
    forms::ScreenSettings screen = rig_->runtime->screen_settings();
    screen.dialog_fore = fore;
    screen.dialog_back = back;
    forms::SetDesignColors(screen);
    rig_->runtime->SetScreenSettings(screen);
  }
  // Runs everything queued on the screen.
  void Run() { rig_->runtime->DoEvents(); }
  void Type(const std::string& text) {
    rig_->screen->PushText(text);
    Run();
  }
  void Key(int32_t key) {
    rig_->screen->PushKey(key);
    Run();
  }
  forms::Control& Field(int i) { return form_->Ctl("Text1", static_cast<int16_t>(i)); }
  forms::Control& CardType() { return form_->Ctl("Combo1", 0); }
  // Puts text into every field as a complete order for the given card.
  void FillOrder(const std::string& card_type = "Visa");
  // Presses a button of the form while answering the message boxes it
  // raises: each answer is the caption of the box seen (recorded in
  // boxes_) and the key that closes it.
  void Press(const char* button, const std::vector<int32_t>& answers = {});

  // The message texts of the boxes answered by Press.
  std::vector<std::string> boxes_;

  void Put(const std::string& name, const std::string& bytes);
  static std::string Get(const std::string& name);

  Settings settings_;
  ProgramState state_;
  forms::Mouse mouse_;
  RecordingSpeaker speaker_;
  forms::Dialogs dialogs_{speaker_};
  std::unique_ptr<forms::MemoryRig> rig_;
  std::unique_ptr<Register> form_;

 private:
  std::unique_ptr<orderkit::testing::WorkDir> work_;
  std::filesystem::path dir_;
};

}  // namespace orderkit::order::testing
