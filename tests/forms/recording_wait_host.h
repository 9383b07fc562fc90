#pragma once
// The wait window's host for tests: it records every call in order and
// answers Cancel as the test says.
#include <functional>
#include <string>
#include <vector>

#include "forms/wait_form.h"

namespace orderkit::forms::testing {

class RecordingWaitHost final : public WaitFormHost {
 public:
  // "lights", "poll:" with the poll note, "cancel:" with the form's tag.
  std::vector<std::string> calls;
  // What a poll notes of the world at that moment (the slide shown, say).
  std::function<std::string()> poll_note;
  // Runs at every lights refresh, after it is recorded.
  std::function<void()> at_lights;
  // Cancel's answer, unless `ask` puts the question (the real one, say).
  bool answer = false;
  std::function<bool(const std::string& context)> ask;

  void UpdateLights() override {
    calls.push_back("lights");
    if (at_lights) at_lights();
  }
  void PollReceive() override { calls.push_back("poll:" + (poll_note ? poll_note() : "")); }
  bool ConfirmCancel(const std::string& context) override {
    calls.push_back("cancel:" + context);
    return ask ? ask(context) : answer;
  }
};

}  // namespace orderkit::forms::testing
