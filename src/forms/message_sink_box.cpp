#include "forms/message_sink_box.h"

#include <cstdio>

#include "forms/message_box.h"
#include "forms/runtime/runtime.h"

namespace orderkit::forms {

void MessageBoxSink::ShowMessage(const std::string& text) {
  if (Runtime::Installed() == nullptr) {
    std::string line = text;
    for (char& c : line) {
      if (c == '\r') c = '\n';
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    return;
  }
  MessageBox(text);
}

}  // namespace orderkit::forms
