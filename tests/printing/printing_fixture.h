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

// Print hooks whose messages and questions are the real message boxes of
// `dialogs` on the rig's screen, that print to `printer`, and whose slow
// printer waits in the rig's event loop, as the program's are; the dialog
// and the way out are left to the test.
PrintHooks BoxHooks(forms::MemoryRig& rig, forms::Dialogs& dialogs, Printer& printer);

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
