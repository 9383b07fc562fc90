#include "modem/trace.h"

#include <algorithm>

#include "base/numbers.h"
#include "platform/file_system.h"

namespace orderkit::modem {

void ShowStatus(WaitDisplay* display, const std::string& text, const std::string& detail) {
  if (display) display->SetStatusLine(text + " " + detail);
}

std::string TraceRecord(const std::string& prefix, const std::string& text, double seconds) {
  return prefix + " " + text + " " + FormatNumber(seconds) + " \r\n";
}

void TraceLine(const std::string& prefix, const std::string& text, const platform::Clock& clock) {
  platform::DiskFiles disk;
  TraceLine(prefix, text, clock, disk);
}

void TraceLine(const std::string& prefix, const std::string& text, const platform::Clock& clock,
               platform::FileSystem& files) {
  // Opened and closed for every record, so the file is whole at any crash;
  // the append takes a record whole or not at all (full disk), never goes
  // through a link, and keeps the file private: it holds the log-in values.
  // A record that cannot be written is dropped: the trace never stops a call.
  (void)files.Append(kTraceFile, TraceRecord(prefix, text, clock.SecondsSinceMidnight()), 0600);
}

std::string TraceCaption(const std::string& caption, const std::string& text, size_t cells) {
  const size_t first = caption.find_first_not_of(' ');
  std::string c;
  if (first != std::string::npos) {
    c = caption.substr(first, caption.find_last_not_of(' ') - first + 1);
  }
  c += text;
  std::string shown;
  shown.reserve(c.size() + 16);
  for (char ch : c) {
    if (ch == '\n') {
      shown += " \\n";
    } else if (ch == '\r') {
      shown += " \\r";
    } else {
      shown += ch;
    }
  }
  if (shown.size() > cells) shown.erase(0, shown.size() - cells);
  return shown;
}

void UpdateTraceLabel(WaitDisplay& display, const std::string& text) {
  display.ShowTrace(TraceCaption(display.TraceText(), text, display.TraceCells()));
}

}  // namespace orderkit::modem
