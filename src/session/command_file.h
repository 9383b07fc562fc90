#pragma once
// The session command file: one line per command, fields separated by "|",
// the first character the command code. The program writes one order
// command into it and reads it straight back; nothing else writes it, and
// a file left by an earlier run is deleted before the call, never run.
#include <array>
#include <string>
#include <vector>

#include "base/program_files.h"
#include "base/settings.h"
#include "platform/file_system.h"
#include "platform/outcome.h"

namespace orderkit::session {

// A command line holds fields 0 to 18; fields the line does not reach are
// empty and text after the nineteenth separator is ignored.
inline constexpr int kCommandFields = 19;
using CommandFields = std::array<std::string, kCommandFields>;

// Field numbers the order command uses.
enum Field {
  kFieldCode = 0,
  kFieldProgress = 1,
  kFieldDialString = 3,
  kFieldInitString = 4,
  kFieldLogin1 = 5,
  kFieldLogin2 = 6,
  kFieldDialWait = 7,
  kFieldDialAttempts = 8,
  kFieldSessionAttempts = 9,
  kFieldUploadFile = 11,
  kFieldUploadKind = 13,
};

CommandFields SplitCommandLine(const std::string& line);

// What the order command needs from the settings.
struct OrderCallSettings {
  std::string host_name;
  std::string dial_string;
  std::string init_string;
  std::string login1;
  std::string login2;
  std::string data_file;  // full path of the order file to upload
};

// The initialization string, the two log-in values and the host name of
// the settings.
OrderCallSettings OrderCallValues(const CallSettings& call);

// The path of the order file in `dir`, joined with this host's separator.
std::string DataFilePath(const std::string& dir);

// The one order command line, without its line end:
//   4|Calling <host>||<dial string>|<init string>|<login1>|<login2>|35|3|3||<order file>|0|O|
// field 0 the command code; 1 the progress text; 3 the dial command; 4 the
// modem set-up; 5 and 6 the log-in values; 7 the seconds to wait for the
// dial's answer; 8 the dial attempts; 9 the session attempts setting; 11
// the file uploaded; 12 unused; 13 "O" (an order, not a registration); 2,
// 10 and 14 empty. The host side and the script reader rely on these
// positions. A "|" or a line break inside a value would shift the fields
// or start a new command, so such characters are left out of the values.
std::string BuildOrderCommandLine(const OrderCallSettings& s);

// Number of times the order command tries the call: the attempts setting
// (field 9), 3 when it is 1 or less, plus one.
int SessionAttemptCount(const std::string& attempts_field);

// Deletes the command file (every spelling of its name), then creates it
// afresh, readable by its owner only, holding `line` and CR LF. A failure
// names its error number and text ("Error  2 creating comm.inp: ...").
platform::Outcome WriteCommandFile(const std::string& name, const std::string& line,
                                   platform::FileSystem& files);
platform::Outcome WriteCommandFile(const std::string& name, const std::string& line);

// Deletes the command file, ignoring a file that is not there.
void DeleteCommandFile(const std::string& name, platform::FileSystem& files);
void DeleteCommandFile(const std::string& name);

// The lines of a command file, without their line ends (CR LF, LF or CR).
// A failure when the file cannot be opened ("HandleComm failed to open
// comm.inp").
platform::Outcome ReadCommandLines(const std::string& name, std::vector<std::string>& lines,
                                   platform::FileReader& files);
platform::Outcome ReadCommandLines(const std::string& name, std::vector<std::string>& lines);

}  // namespace orderkit::session
