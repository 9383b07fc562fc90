#pragma once
// How the shell's own messages (settings missing, an INI file that cannot be
// written) reach the user. The forms layer installs a sink that shows the
// centred one-button message box; until then messages go to stderr.
#include <string>

namespace orderkit {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // One message, lines separated by CR, one OK button, centred text.
  virtual void ShowMessage(const std::string& text) = 0;
};

// Installs the sink (nullptr restores stderr); returns the previous one.
MessageSink* SetMessageSink(MessageSink* sink);
void ShowMessage(const std::string& text);

}  // namespace orderkit
