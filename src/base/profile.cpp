#include "base/profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "base/program_files.h"
#include "base/text.h"
#include "platform/files.h"

namespace orderkit {

namespace {

// The section name of a header line: the line without its first and last
// characters.
std::string HeaderName(const std::string& line) {
  return line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
}

bool IsSection(const std::string& line, const std::string& section) {
  std::string name = HeaderName(line);
  return EqualNoCase(name, section);
}

// An entry for key: the key at the start of the line, then "=".
bool IsEntry(const std::string& line, const std::string& key) {
  return line.size() > key.size() && EqualNoCase(line.substr(0, key.size()), key) &&
         line[key.size()] == '=';
}

ProfileWrite Failed(std::string message) { return {false, std::move(message)}; }

// Lines end in LF; a CR right before the LF belongs to the line end.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in) {}
  bool Next(std::string& line) {
    if (!std::getline(in_, line)) return false;
    if (!line.empty() && line.back() == '\r' && !in_.eof()) line.pop_back();
    return true;
  }

 private:
  std::istream& in_;
};

}  // namespace

bool ReadProfile(const std::string& section, const std::string& key, const std::string& def,
                 std::string& value, const std::string& file) {
  std::ifstream in(platform::ResolvePath(file), std::ios::binary);
  if (!in) {
    value = def;
    return false;
  }
  LineReader reader(in);
  std::string line;
  bool in_section = false;
  while (reader.Next(line)) {
    if (line.empty()) continue;
    if (line[0] == '[') {
      if (in_section) break;  // only the first section of that name counts
      in_section = IsSection(line, section);
    } else if (in_section && IsEntry(line, key)) {
      value = line.substr(key.size() + 1);
      return true;
    }
  }
  value = def;
  return false;
}

ProfileWrite WriteProfile(const std::string& section, const std::string& key,
                          const std::string& value, const std::string& file) {
  const std::string entry = key + "=" + value + "\r\n";
  const std::string path = platform::ResolvePath(file);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Only a missing file is created afresh: one that is there but cannot
    // be read (no permission, too many open files) would be replaced by a
    // file holding this one entry.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
      return Failed("Bad error..couldn't open " + file);
    }
    const std::string fresh = "[" + UpperAscii(section) + "]\r\n" + entry;
    if (!platform::ReplaceFile(path, fresh, 0600, kProfileTempFile)) {
      return Failed("Bad error..couldn't open " + file);
    }
    return {};
  }

  std::string out;
  LineReader reader(in);
  std::string line, next;
  bool have = reader.Next(line);
  bool in_section = false, written = false, found = false;
  while (have) {
    const bool more = reader.Next(next);
    if (line.empty()) {
      if (more) out += "\r\n";  // an empty last line is dropped
    } else if (written) {
      out += line + "\r\n";
    } else if (line[0] == '[') {
      if (in_section) {
        out += entry;
        written = true;
        in_section = false;
      } else if (IsSection(line, section)) {
        in_section = found = true;
      }
      out += line + "\r\n";
    } else if (in_section && IsEntry(line, key)) {
      out += entry;
      written = true;
    } else {
      out += line + "\r\n";
    }
    line.swap(next);
    have = more;
  }
  if (in.bad()) {
    return Failed("Bad error..couldn't open " + file);
  }
  in.close();
  if (!written) {
    if (!found) out += "\r\r\n[" + UpperAscii(section) + "]\r\n";
    out += entry;
  }
  if (!platform::ReplaceFile(path, out, 0600, kProfileTempFile)) {
    return Failed("Bad error...couldn't open/create TEMP.TMP");
  }
  return {};
}

}  // namespace orderkit
