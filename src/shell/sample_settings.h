#pragma once
// Where a user who has no TELVANE.INI finds one to start from: the
// examples folder of the installation this program belongs to, or demo/ of
// the source tree it was built in. Only a folder that is there is named.
#include <string>

namespace orderkit {

// The folder of sample settings for the program at `program` (the path of
// the running binary, links resolved): <prefix>/share/doc/orderkit/examples
// or <prefix>/demo, where <prefix> is the folder above the program's own,
// whichever holds a TELVANE.INI; empty when neither does.
std::string SampleSettingsFolder(const std::string& program);

// The path of the running program, links resolved; empty if unknown.
std::string RunningProgram();

// The line for standard error after the missing-settings box: the folder
// that was searched and the sample settings folder (or, without one, where
// the manual tells of them).
std::string MissingSettingsNote(const std::string& folder, const std::string& samples);

// That line for this process: the current folder and the samples found
// from where the program runs.
std::string MissingSettingsNote();

}  // namespace orderkit
