#pragma once
// Recording fakes of what the modem search and the order call ask of the
// screen side: the boxes, printing, the wait window (its status line too,
// as the wait display of the line I/O), the mouse, the telephone setup, and
// the serial side's notes about each port. Each records what it was asked;
// the answers are scripted, and a test that must act at the moment of a
// question sets the matching `on_` function.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/wait_display.h"
#include "modem/call_screen.h"
#include "modem/diagnostics.h"
#include "session/session.h"
#include "support/scripted_answers.h"

namespace orderkit::testing {

class RecordingCallScreen final : public modem::CallScreen, public WaitDisplay {
 public:
  void Message(const std::string& text) override { messages.push_back(text); }
  int16_t AskRetryPrintQuit(const std::string& text) override {
    asked.push_back(text);
    return on_ask ? on_ask(text) : answers.Next();
  }
  bool PrintOrderForm() override {
    ++prints;
    return on_print ? on_print() : print_result;
  }
  void SlideShowStep(const std::string& section) override { slides.push_back(section); }
  void SetWaitTag(const std::string& tag) override { tags.push_back(tag); }
  void ShowWaitWindow() override { ++wait_shows; }
  void RefreshMouse() override { ++mouse_refreshes; }

  // WaitDisplay: every status line shown is kept; lights and trace as the
  // wait window keeps them.
  void SetStatusLine(const std::string& text) override { statuses.push_back(text); }
  void SetLight(int, bool) override {}
  std::string TraceText() const override { return trace; }
  size_t TraceCells() const override { return 100; }
  void ShowTrace(const std::string& text) override { trace = text; }

  std::vector<std::string> messages, asked, slides, tags, statuses;
  int prints = 0, wait_shows = 0, mouse_refreshes = 0;
  bool print_result = false;
  // Quit once the script runs out.
  ScriptedAnswers<int16_t> answers{2};
  // When set, answers the box instead of the script (the text is recorded first).
  std::function<int16_t(const std::string& text)> on_ask;
  // When set, answers whether the form printed (the print is counted first).
  std::function<bool()> on_print;
  std::string trace = "<<MODEM DUMP>>";
};

// The telephone setup: hands back what it was shown unless `on_show`
// changes it, as Continue without a change does.
class RecordingTelephoneSetup final : public session::TelephoneSetup {
 public:
  TelephoneSettings ShowTelephoneSetup(const TelephoneSettings& shown) override {
    this->shown.push_back(shown);
    TelephoneSettings stored = shown;
    if (on_show) on_show(stored);
    return stored;
  }
  int setups() const { return static_cast<int>(shown.size()); }

  std::vector<TelephoneSettings> shown;
  std::function<void(TelephoneSettings& stored)> on_show;
};

// The notes of the serial side, by port; every port asked about is kept.
class RecordingPortNotes final : public modem::PortNotes {
 public:
  std::string Reason(int port) const override {
    asked.push_back(port);
    const auto it = notes.find(port);
    return it == notes.end() ? std::string() : it->second;
  }

  std::map<int, std::string> notes;
  mutable std::vector<int> asked;
};

}  // namespace orderkit::testing
