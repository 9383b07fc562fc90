#include "shell/message_sink.h"

#include <cstdio>

namespace orderkit {

namespace {
MessageSink* g_sink = nullptr;
}

MessageSink* SetMessageSink(MessageSink* sink) {
  MessageSink* previous = g_sink;
  g_sink = sink;
  return previous;
}

void ShowMessage(const std::string& text) {
  if (g_sink) {
    g_sink->ShowMessage(text);
    return;
  }
  std::string lines = text;
  for (char& c : lines)
    if (c == '\r') c = '\n';
  std::fprintf(stderr, "%s\n", lines.c_str());
}

}  // namespace orderkit
