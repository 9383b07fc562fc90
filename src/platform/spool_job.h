#pragma once
// Handing one print job to the system's spooler: `lp`, found on PATH and
// run with an argument list (never a shell), gets the job raw (no filter of
// the spooler changes the printer's bytes) and titled, on its standard
// input. The program's events keep running while the spooler works, and
// the wait is bounded.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/outcome.h"

namespace orderkit::platform {

struct SpoolRequest {
  std::string queue;  // the destination; empty for the spooler's default
  std::string title;  // the job's name at the spooler
  std::string_view job;
};

// error 0 when the spooler took the job; otherwise text is the spooler's
// own words (or ours) on the failure, one line, or "" when there are none.
// The value is the spooler's name for a job it took ("office-12"), or "".
using SpoolResult = OutcomeOf<std::string>;

// The job id in what lp says when it takes a job ("request id is
// office-12 (1 file(s))"); "" when there is none, or when it holds anything
// a queue name could not (it goes on screen).
std::string SpoolJobId(std::string_view lp_output);

// A queue name as CUPS allows it, and nothing lp could read as an option:
// 1 to 127 characters of letters, digits and "-_.@/", not starting with
// "-" or ".".
bool ValidSpoolQueue(std::string_view queue);

// Runs `lp -d QUEUE -t TITLE -o raw` with the job on its standard input.
// With `pump` and `clock` the wait runs the program's events and counts on
// `clock` (a stop request then ends the program from inside the wait);
// without them it blocks on the wall clock and gives up with EINTR on a
// stop request. After `timeout_ms` without an answer lp is killed and the
// result is ETIMEDOUT. lp gets SIGTERM if the program ends while it runs,
// so no spooler outlives the program that started it.
// What lp said of a job it took is kept to its first 4 KiB, of either
// stream; the rest is read and dropped.
// Errors: EINVAL for a queue name refused above, ENOENT when no lp is on
// PATH, EIO when lp refused the job (its first line of standard error is
// the reason), ETIMEDOUT, EINTR, or the errno of a failed system call.
SpoolResult SubmitSpoolJob(const SpoolRequest& request, int timeout_ms, EventPump* pump,
                           const Clock* clock);

}  // namespace orderkit::platform
