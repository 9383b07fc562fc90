#pragma once
// The two-tone alert of a refused key or a question that needs attention.
#include "platform/speaker.h"

namespace orderkit::forms {

// 1200 Hz for two clock ticks, then 800 Hz for two.
void AlertBeep();

// Replaces the speaker (tests record the tones); nullptr restores the
// terminal's. Returns the previous one.
platform::Speaker* SetAlertSpeaker(platform::Speaker* speaker);

}  // namespace orderkit::forms
