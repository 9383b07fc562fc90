#pragma once
// The PC speaker's two-tone alert, as well as a terminal can give it.

namespace orderkit::platform {

class Speaker {
 public:
  virtual ~Speaker() = default;
  // A tone of `hz` for `ticks` clock ticks (1/18.2 s each), then returns.
  virtual void Tone(int hz, int ticks) = 0;
};

// The speaker of this terminal: real tones on a Linux virtual console,
// otherwise the terminal bell (once per alert: terminals merge bells that
// follow each other closely, and a bell has no pitch).
Speaker& TerminalSpeaker();

}  // namespace orderkit::platform
