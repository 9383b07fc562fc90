#include "base/profile.h"

#include <cerrno>
#include <cstring>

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

// The failure `message`, with on a line of its own the system's words for
// `shown_error` when that is not 0.
platform::Outcome Failed(int error, std::string message, int shown_error) {
  if (shown_error != 0) message += std::string("\r") + std::strerror(shown_error);
  return platform::Outcome::Failed(error, std::move(message));
}

// Lines end in LF; a CR right before the LF belongs to the line end, but
// not a CR that ends the data (the last line without an LF keeps it).
class LineReader {
 public:
  explicit LineReader(const std::string& text) : text_(text) {}
  bool Next(std::string& line) {
    if (pos_ >= text_.size()) return false;
    const size_t lf = text_.find('\n', pos_);
    const bool last = lf == std::string::npos;
    const size_t end = last ? text_.size() : lf;
    line.assign(text_, pos_, end - pos_);
    pos_ = last ? text_.size() : lf + 1;
    if (!line.empty() && line.back() == '\r' && !last) line.pop_back();
    return true;
  }

 private:
  const std::string& text_;
  size_t pos_ = 0;
};

}  // namespace

std::string EditProfileText(const std::string& text, const std::string& section,
                            const std::string& key, const std::string& value) {
  const std::string entry = key + "=" + value + "\r\n";
  std::string out;
  out.reserve(text.size() + entry.size() + section.size() + 8);
  LineReader reader(text);
  std::string line, next;
  bool have = reader.Next(line);
  bool in_section = false, written = false, found = false;
  while (have) {
    const bool more = reader.Next(next);
    if (line.empty()) {
      // An empty last line is dropped: kept on purpose, so a rewrite leaves
      // the file byte for byte as the program has always written it.
      if (more) out += "\r\n";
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
  if (!written) {
    // A new section starts after a lone CR line (CR CR LF): kept on purpose,
    // the record the host receives has always looked so.
    if (!found) out += "\r\r\n[" + UpperAscii(section) + "]\r\n";
    out += entry;
  }
  return out;
}

std::string NewProfileText(const std::string& section, const std::string& key,
                           const std::string& value) {
  return "[" + UpperAscii(section) + "]\r\n" + key + "=" + value + "\r\n";
}

bool ReadProfile(const std::string& section, const std::string& key, const std::string& def,
                 std::string& value, const std::string& file, platform::FileReader& files) {
  std::string text;
  if (files.ReadFile(file, text) && FindProfileValue(text, section, key, value)) return true;
  value = def;
  return false;
}

bool ReadProfile(const std::string& section, const std::string& key, const std::string& def,
                 std::string& value, const std::string& file) {
  platform::DiskFiles disk;
  return ReadProfile(section, key, def, value, file, disk);
}

bool FindProfileValue(const std::string& text, const std::string& section, const std::string& key,
                      std::string& value) {
  LineReader reader(text);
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
  return false;
}

ProfileEdit::ProfileEdit(const std::string& file, ProfileLink link)
    : files_(disk_), file_(file), link_(link) {
  Load();
}

ProfileEdit::ProfileEdit(const std::string& file, platform::FileSystem& files, ProfileLink link)
    : files_(files), file_(file), link_(link) {
  Load();
}

void ProfileEdit::Load() {
  path_ = files_.Resolve(file_);
  const platform::Outcome read = files_.ReadFile(path_, text_);
  if (read) {
    exists_ = true;
  } else if (read.error != ENOENT) {
    // Only a missing file is created afresh (so is a directory, device or
    // FIFO under its name, which is no file to read): one that is there
    // but cannot be read (no permission, too many open files) would be
    // replaced by a file holding only what is written now.
    unreadable_ = true;
    read_error_ = read.error;
  }
}

void ProfileEdit::Write(const std::string& section, const std::string& key,
                        const std::string& value) {
  if (unreadable_) return;
  if (!exists_) {
    text_ = NewProfileText(section, key, value);
    exists_ = created_ = true;
    return;
  }
  text_ = EditProfileText(text_, section, key, value);
}

platform::Outcome ProfileEdit::Commit(bool owner_only) {
  if (unreadable_) return Failed(read_error_, "Bad error..couldn't open " + file_, read_error_);
  if (!exists_) return {};  // nothing was written
  platform::ReplaceOptions options;
  options.new_mode = 0600;
  options.temp_name = kProfileTempFile;
  options.owner_only = owner_only;
  options.follow_own_link = link_ == ProfileLink::kFollowOwn;
  if (const platform::Outcome replaced = files_.Replace(path_, text_, options); !replaced) {
    const int err = replaced.error;
    // A file that may not be made (no write permission, no descriptor left)
    // is told with the reason, as one that cannot be read is.
    const bool told =
        err == EACCES || err == EPERM || err == EROFS || err == EMFILE || err == ENFILE;
    return Failed(err,
                  created_ ? "Bad error..couldn't open " + file_
                           : "Bad error...couldn't open/create TEMP.TMP",
                  told ? err : 0);
  }
  return {};
}

platform::Outcome WriteProfile(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& file) {
  platform::DiskFiles disk;
  return WriteProfile(section, key, value, file, disk);
}

platform::Outcome WriteProfile(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& file,
                               platform::FileSystem& files) {
  ProfileEdit edit(file, files);
  edit.Write(section, key, value);
  return edit.Commit();
}

}  // namespace orderkit
