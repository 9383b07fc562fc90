#pragma once
// The status line and, in trace mode, the dump of modem traffic: the trace
// area of the wait display and the file MODEM.DMP.
#include <string>

#include "base/program_files.h"
#include "base/wait_display.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace orderkit::modem {

// The status line = text + " " + detail (nothing without a display).
void ShowStatus(WaitDisplay* display, const std::string& text, const std::string& detail);

// Appends one record to MODEM.DMP in the current directory: prefix, a
// space, the text as given (raw, CR and LF included), a space, the seconds
// since midnight in the program's number format, a space, CR LF. A file
// that cannot be opened drops the record silently.
void TraceLine(const std::string& prefix, const std::string& text, const platform::Clock& clock);
// The same into `files` instead of the disk.
void TraceLine(const std::string& prefix, const std::string& text, const platform::Clock& clock,
               platform::FileSystem& files);

// The record TraceLine writes.
std::string TraceRecord(const std::string& prefix, const std::string& text, double seconds);

// The trace area after receiving `text`: made visible; what it held trimmed
// of outer spaces, the text appended, LF shown as " \n" and CR as " \r",
// and only as many of the last characters kept as the area shows.
void UpdateTraceLabel(WaitDisplay& display, const std::string& text);
// The caption that update gives, for a label of `cells` characters.
std::string TraceCaption(const std::string& caption, const std::string& text, size_t cells);

}  // namespace orderkit::modem
