/*
 * Turns the call settings into a single "|"-separated order line, stores it in a private file, and
 * reads such a file back into lines and fields. Values are stripped of separators before joining,
 * so positions survive the round trip. Writing always starts by deleting the old file. The
 * overloads without a file-system argument do the same work on the real disk.
 */
#include "session/command_file.h"

#include <cerrno>
#include <cstring>

#include "base/numbers.h"
#include "modem/line_io.h"

namespace orderkit::session {

namespace {

std::string FieldValue(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '|' && c != '\r' && c != '\n') out += c;
  }
  return out;
}

}  // namespace

CommandFields SplitCommandLine(const std::string& line) {
  std::vector<std::string> pieces;
  // The loop below moves out nineteen pieces unchecked, so it relies on SplitFields filling that
  // many even for a short line.
  modem::SplitFields(line, '|', pieces, kCommandFields);
  CommandFields fields;
  for (int i = 0; i < kCommandFields; ++i) fields[i] = std::move(pieces[i]);
  return fields;
}

// The dial string and data file stay empty here; the caller has to set them before building the
// command line.
OrderCallSettings OrderCallValues(const CallSettings& call) {
  OrderCallSettings s;
  s.init_string = call.init_string;
  s.login1 = call.login1;
  s.login2 = call.login2;
  s.host_name = call.host_name;
  return s;
}

std::string DataFilePath(const std::string& dir) {
  std::string path = dir;
  // "/spool" and "/spool/" give the same path; an empty dir gives one directly under the root.
  if (path.empty() || path.back() != '/') path += '/';
  return path + kOrderFile;
}

std::string BuildOrderCommandLine(const OrderCallSettings& s) {
  return "4|Calling " + FieldValue(s.host_name) + "||" + FieldValue(s.dial_string) + "|" +
         FieldValue(s.init_string) + "|" + FieldValue(s.login1) + "|" + FieldValue(s.login2) +
         "|35|3|3||" + FieldValue(s.data_file) + "|0|O|";
}

int SessionAttemptCount(const std::string& attempts_field) {
  int attempts = LeadingInt(attempts_field);
  // A setting of 0 or 1 becomes 3 and so yields 4 tries, while 2 yields 3.
  if (attempts <= 1) attempts = 3;
  return attempts + 1;
}

// Repeats while Remove succeeds and stops at its first failure. Nothing is returned, so a caller
// cannot tell whether a file was left behind.
void DeleteCommandFile(const std::string& name, platform::FileSystem& files) {
  // Names compare without case, so "COMM.INP" left by an older run goes too;
  // the bound keeps a file that refuses to go from stopping us.
  for (int i = 0; i < 8 && files.Remove(name); ++i) {
  }
}

void DeleteCommandFile(const std::string& name) {
  platform::DiskFiles disk;
  DeleteCommandFile(name, disk);
}

platform::Outcome WriteCommandFile(const std::string& name, const std::string& line,
                                   platform::FileSystem& files) {
  DeleteCommandFile(name, files);
  // A fresh file that is no link and is private: it carries the log-in values.
  const platform::Outcome created = files.CreateFresh(name, line + "\r\n", 0600);
  if (created) return {};
  const int err = created.error;
  // FormatNumber leaves a space for the sign, so "Error  24": kept on
  // purpose, the message has always read so.
  return platform::Outcome::Failed(
      err, "Error " + FormatNumber(err) + " creating " + name + ": " + std::strerror(err));
}

platform::Outcome WriteCommandFile(const std::string& name, const std::string& line) {
  platform::DiskFiles disk;
  return WriteCommandFile(name, line, disk);
}

platform::Outcome ReadCommandLines(const std::string& name, std::vector<std::string>& lines) {
  platform::DiskFiles disk;
  return ReadCommandLines(name, lines, disk);
}

platform::Outcome ReadCommandLines(const std::string& name, std::vector<std::string>& lines,
                                   platform::FileReader& files) {
  // Cleared before reading, so a failure leaves no lines from an earlier call.
  lines.clear();
  std::string bytes;
  if (const platform::Outcome read = files.ReadFile(name, bytes); !read) {
    return platform::Outcome::Failed(read.error, "HandleComm failed to open " + name);
  }
  size_t pos = 0;
  while (pos < bytes.size()) {
    // Either character ends a line, and empty lines are kept: "a\r\n\nb" gives "a", "" and "b". A
    // line end at the very end of the file adds no extra empty line.
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(pos));
      break;
    }
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end + 1;
    // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty line.
    if (bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return {};
}

}  // namespace orderkit::session
