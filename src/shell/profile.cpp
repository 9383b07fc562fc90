#include "shell/profile.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <fstream>

#include "platform/files.h"
#include "shell/message_sink.h"

namespace orderkit {

namespace {

const char kTempName[] = "temp.tmp";

bool EqualNoCase(const std::string& a, size_t a_pos, const std::string& b) {
  if (a.size() - a_pos < b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[a_pos + i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The section name of a header line: the line without its first and last
// characters.
std::string HeaderName(const std::string& line) {
  return line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
}

bool IsSection(const std::string& line, const std::string& section) {
  std::string name = HeaderName(line);
  return name.size() == section.size() && EqualNoCase(name, 0, section);
}

// An entry for key: the key at the start of the line, then "=".
bool IsEntry(const std::string& line, const std::string& key) {
  return line.size() > key.size() && EqualNoCase(line, 0, key) && line[key.size()] == '=';
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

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

bool WriteProfile(const std::string& section, const std::string& key, const std::string& value,
                  const std::string& file) {
  const std::string entry = key + "=" + value + "\r\n";
  const std::string path = platform::ResolvePath(file);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Only a missing file is created afresh: one that is there but cannot
    // be read (no permission, too many open files) would be replaced by a
    // file holding this one entry.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
      ShowMessage("Bad error..couldn't open " + file);
      return false;
    }
    const std::string fresh = "[" + Upper(section) + "]\r\n" + entry;
    if (!platform::ReplaceFile(path, fresh, 0600, kTempName)) {
      ShowMessage("Bad error..couldn't open " + file);
      return false;
    }
    return true;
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
    ShowMessage("Bad error..couldn't open " + file);
    return false;
  }
  in.close();
  if (!written) {
    if (!found) out += "\r\r\n[" + Upper(section) + "]\r\n";
    out += entry;
  }
  if (!platform::ReplaceFile(path, out, 0600, kTempName)) {
    ShowMessage("Bad error...couldn't open/create TEMP.TMP");
    return false;
  }
  return true;
}

}  // namespace orderkit
