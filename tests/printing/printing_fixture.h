#pragma once
// Helpers shared by the printing tests.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "forms/dialogs.h"
#include "forms/runtime/memory_screen.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "printing/merge_line.h"
#include "printing/print_order_form.h"

namespace orderkit::printing::testing {

using Entries = std::map<std::pair<std::string, std::string>, std::string>;

// A data file in memory: section and key compare without regard to case,
// as ReadProfile does.
FieldLookup MemoryData(const Entries& entries);

// `entries` as the text of an INI-style data file with CR LF line ends.
std::string DataFileText(const Entries& entries);

// A complete order with every field at its longest.
const Entries& LongestOrder();

// The screen side of printing for tests: its messages and questions are
// the real message boxes of `dialogs`, as the program's are (a BoxScript
// answers them); the print dialog answers as the test scripts it, and every
// showing of it is recorded. Unscripted, a dialog is a test failure.
class BoxScreen final : public PrintScreen {
 public:
  explicit BoxScreen(forms::Dialogs& dialogs) : dialogs_(dialogs) {}

  // Each dialog answers OK with `target` and `copies_entered`, or Cancel
  // when `target` is empty.
  void AnswerDialog(std::string target, int16_t copies_entered = 1);
  // Each dialog is the real one of the dialogs.
  void UseRealDialog() { real_ = true; }
  // Runs after each dialog, before printing goes on.
  void AfterDialog(std::function<void()> then) { after_ = std::move(then); }

  struct DialogShown {
    int16_t copies_in, text_colour, back_colour;
  };
  const std::vector<DialogShown>& dialogs_shown() const { return shown_; }

  void ShowPrintDialog(int16_t& copies, int16_t text_colour, int16_t back_colour,
                       int16_t& cancelled, std::string& print_target) override;
  void Message(const std::string& text) override;
  bool Ask(const std::string& text, const std::string& first, const std::string& second,
           const std::string& title) override;

 private:
  forms::Dialogs& dialogs_;
  bool scripted_ = false, real_ = false;
  std::string target_;
  int16_t copies_entered_ = 1;
  std::function<void()> after_;
  std::vector<DialogShown> shown_;
};

// Where the tests print: a slow printer waits in the rig's event loop on
// its clock, as the program's waits in its own.
inline PrintPlace RigPlace(PrintScreen& screen, Printer& printer, forms::MemoryRig& rig) {
  return {screen, printer, *rig.runtime, rig.clock};
}

// An event loop with nothing to run that waits on the wall clock: for a
// stub or real spooler, a process that takes real time, where a manual
// clock would see the wait time out at once.
class WallClockPump final : public platform::EventPump {
 public:
  const platform::Clock& clock() const { return clock_; }
  void DoEvents() override {}
  void WaitEvents(int64_t deadline_ms) override { WaitEventsOrReadable(-1, deadline_ms); }
  void WaitEventsOrReadable(int fd, int64_t deadline_ms) override;

 private:
  platform::SystemClock clock_;
};

// One message box as the user saw it.
struct Box {
  std::string text, first, second, title;
  bool two_buttons = false;
};

// Answers the program's message boxes on the in-memory screen, in order, by
// pressing keys: Enter for the first button, Tab and Enter for the second.
// Every box shown is recorded. A box with no answer left is a test failure
// (it is answered with its first button so the program goes on).
class BoxScript {
 public:
  BoxScript(forms::MemoryRig& rig, forms::Dialogs& dialogs);
  ~BoxScript();
  // The next box gets this answer; `before` runs first (to change the world
  // between a failure and its retry, say).
  BoxScript& Answer(bool first_button, std::function<void()> before = {});
  BoxScript& Ok() { return Answer(true); }
  // Any other form that waits for input is handed to this.
  void SetOtherFormHandler(std::function<void(forms::Form&)> handler) {
    other_ = std::move(handler);
  }
  const std::vector<Box>& shown() const { return shown_; }
  std::vector<std::string> Texts() const;
  size_t unanswered() const { return answers_.size(); }

 private:
  void OnIdle();
  struct Reply {
    bool first;
    std::function<void()> before;
  };
  forms::MemoryRig& rig_;
  forms::Dialogs& dialogs_;
  std::deque<Reply> answers_;
  std::vector<Box> shown_;
  std::function<void(forms::Form&)> other_;
};

}  // namespace orderkit::printing::testing
