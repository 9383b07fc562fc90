#include "forms/confirm_cancel.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/state.h"
#include "forms/dialogs.h"
#include "forms/runtime/memory_screen.h"
#include "platform/speaker.h"

namespace orderkit::forms {
namespace {

class CountingSpeaker : public platform::Speaker {
 public:
  void Tone(int hz, int ticks) override { tones.push_back(hz * 100 + ticks); }
  std::vector<int> tones;
};

TEST(ConfirmCancel, AsksByContext) {
  MemoryRig rig;
  ProgramState state;
  Mouse mouse;
  CountingSpeaker speaker;
  Dialogs dialogs(speaker);
  // Enter answers Yes (the default button), Esc does nothing, N answers No.
  struct Case {
    const char* context;
    int32_t key;
    bool result;
    int16_t cancel_after;
    size_t tones;
  };
  const Case cases[] = {
      {"REGISTER", kKeyEnter, true, 5, 2}, {"register", AltKey('n'), false, 5, 2},
      {"WAIT", kKeyEnter, true, kTrue, 0}, {"wait", AltKey('n'), false, kFalse, 0},
      {"MD", AltKey('y'), true, kTrue, 0},
  };
  for (const auto& c : cases) {
    state.CancelRequested = 5;  // some earlier value
    speaker.tones.clear();
    rig.screen->PushKey(c.key);
    EXPECT_EQ(ConfirmCancel(c.context, state, mouse, dialogs), c.result) << c.context;
    EXPECT_EQ(state.CancelRequested, c.cancel_after) << c.context;
    EXPECT_EQ(speaker.tones.size(), c.tones) << c.context;
    if (c.tones) {
      EXPECT_EQ(speaker.tones, (std::vector<int>{120002, 80002}));
    }
  }
  EXPECT_EQ(dialogs.MsgBoxYesNo().Caption(), "Cancel Communications");
}

}  // namespace
}  // namespace orderkit::forms
