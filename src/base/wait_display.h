#pragma once
// What the line I/O shows while it works: the status line, the six modem
// lights and the trace area of the service run. The wait window implements
// it; the line I/O neither knows nor names its controls.
#include <cstddef>
#include <string>

namespace orderkit {

class WaitDisplay {
 public:
  virtual ~WaitDisplay() = default;
  // The status line shows exactly `text`.
  virtual void SetStatusLine(const std::string& text) = 0;
  // Light 0 to 5 (CD OH RD SD TR MR) lit or dark.
  virtual void SetLight(int light, bool on) = 0;
  // What the trace area holds, and how many characters it shows.
  virtual std::string TraceText() const = 0;
  virtual size_t TraceCells() const = 0;
  // Makes the trace area visible, showing `text`.
  virtual void ShowTrace(const std::string& text) = 0;
};

}  // namespace orderkit
