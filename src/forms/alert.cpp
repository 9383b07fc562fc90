#include "forms/alert.h"

namespace orderkit::forms {

void AlertBeep(platform::Speaker& speaker) {
  speaker.Tone(1200, 2);
  speaker.Tone(800, 2);
}

}  // namespace orderkit::forms
