#pragma once
// A speaker that records the tones it is asked for, so a test hears what
// the user would have heard (and the terminal stays quiet).
#include <vector>

#include "platform/speaker.h"

namespace orderkit::testing {

class RecordingSpeaker final : public platform::Speaker {
 public:
  struct ToneRecord {
    int hz, ticks;
  };
  void Tone(int hz, int ticks) override { tones.push_back({hz, ticks}); }
  // Each alert is two tones.
  int alerts() const { return static_cast<int>(tones.size()) / 2; }

  std::vector<ToneRecord> tones;
};

}  // namespace orderkit::testing
