#pragma once
// The two-tone alert of a refused key or a question that needs attention.
#include "platform/speaker.h"

namespace orderkit::forms {

// 1200 Hz for two clock ticks, then 800 Hz for two, on `speaker`.
void AlertBeep(platform::Speaker& speaker);

}  // namespace orderkit::forms
