#pragma once
// The words a user types out of habit to learn what a program is: answered
// on standard output before anything else happens, so that asking never
// starts a run (any other command line is the service run, which sends the
// stored order). A lone word that looks like an option but is none of ours
// is refused the same way, before anything else: a typo of a habit must not
// resend the stored order.
#include <optional>
#include <string>

namespace orderkit {

// The text to print for a command line of exactly one of --help, -h,
// --usage or --version; empty for every other command line.
std::string InformationRequested(int argc, const char* const* argv);

// For a command line of exactly one word that begins with "-" and is none
// of those: "orderkit: unknown option '<word>' (see orderkit --help)";
// empty for every other command line.
std::string UnknownOption(int argc, const char* const* argv);

// For such a command line, prints the text to standard output and returns
// the exit status (0; 1 when the text could not be written), or prints the
// unknown option to standard error and returns 2; nothing for every other
// command line, which is a run of the program.
std::optional<int> AnswerInformationRequest(int argc, const char* const* argv);

// The short usage: what the program is, its two runs, where the manual is.
std::string UsageText();
// "orderkit " and the version of this build.
std::string VersionText();

}  // namespace orderkit
