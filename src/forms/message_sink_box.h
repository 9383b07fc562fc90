#pragma once
// Routes the shell's messages into the plain message box once the forms
// run time is up; install it with orderkit::SetMessageSink(&sink).
#include <string>

#include "shell/message_sink.h"

namespace orderkit::forms {

class MessageBoxSink final : public MessageSink {
 public:
  // Shows the centred one-button box; without an installed run time the
  // message goes to stderr.
  void ShowMessage(const std::string& text) override;
};

}  // namespace orderkit::forms
