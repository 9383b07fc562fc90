#include "forms/alert.h"

namespace orderkit::forms {

namespace {
platform::Speaker* g_speaker = nullptr;
}

platform::Speaker* SetAlertSpeaker(platform::Speaker* speaker) {
  platform::Speaker* previous = g_speaker;
  g_speaker = speaker;
  return previous;
}

void AlertBeep() {
  platform::Speaker& s = g_speaker ? *g_speaker : platform::TerminalSpeaker();
  s.Tone(1200, 2);
  s.Tone(800, 2);
}

}  // namespace orderkit::forms
