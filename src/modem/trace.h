#pragma once
// The status line and, in trace mode, the dump of modem traffic: the trace
// label of the wait window and the file MODEM.DMP.
#include <string>

#include "base/program_files.h"
#include "platform/clock.h"

namespace orderkit::forms {
class Form;
class Control;
}  // namespace orderkit::forms

namespace orderkit::modem {

// Label1(0) of the wait window = text + " " + detail (nothing without a window).
void ShowStatus(forms::Form* wait_form, const std::string& text, const std::string& detail);

// Appends one record to MODEM.DMP in the current directory: prefix, a
// space, the text as given (raw, CR and LF included), a space, the seconds
// since midnight in the program's number format, a space, CR LF. A file
// that cannot be opened drops the record silently.
void TraceLine(const std::string& prefix, const std::string& text, const platform::Clock& clock);

// The record TraceLine writes.
std::string TraceRecord(const std::string& prefix, const std::string& text, double seconds);

// The trace label (Label1(1)) after receiving `text`: made visible; its
// caption trimmed of outer spaces, the text appended, LF shown as " \n"
// and CR as " \r", and only the last width x height characters kept.
void UpdateTraceLabel(forms::Control& label, const std::string& text);
// The caption that update gives, for a label of `cells` characters.
std::string TraceCaption(const std::string& caption, const std::string& text, size_t cells);

}  // namespace orderkit::modem
