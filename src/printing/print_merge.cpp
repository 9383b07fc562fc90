#include "printing/print_merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "base/profile.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "printing/line_reader.h"

namespace orderkit::printing {

namespace {

// Only a regular file is a template: a directory, a device (/dev/zero, no
// end) or a FIFO (opened without waiting for a writer) counts as one that
// cannot be opened, so it is refused before the output is touched.
platform::UniqueFd OpenTemplate(const std::string& name) {
  platform::UniqueFd fd(
      ::open(platform::ResolvePath(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) return fd;
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) fd.Reset();
  return fd;
}

// The merged form holds the card number: it goes into a file of our own,
// created private to its owner and never through a link.
platform::UniqueFd CreateOutput(const std::string& name) {
  return platform::UniqueFd(platform::CreateFreshFile(platform::ResolvePath(name), 0600));
}

}  // namespace

FieldLookup ProfileLookup(const std::string& data_file) {
  return [data_file](const std::string& section, const std::string& key, std::string& value) {
    return ReadProfile(section, key, "", value, data_file);
  };
}

FieldLookup TextLookup(std::string data_text) {
  return [text = std::move(data_text)](const std::string& section, const std::string& key,
                                       std::string& value) {
    return FindProfileValue(text, section, key, value);
  };
}

std::string FieldValue(std::string& rest, const std::string& data_file) {
  std::string_view view(rest);
  std::string value = FieldValue(view, ProfileLookup(data_file));
  rest = std::string(view);
  return value;
}

void MergeLine(const std::string& line, std::string& merged, const std::string& data_file) {
  MergeLine(std::string_view(line), merged, ProfileLookup(data_file));
}

platform::Outcome PrintMerge(const std::string& data_file, const std::string& template_file,
                             const std::string& output_file) {
  platform::DiskFiles disk;
  return PrintMerge(data_file, template_file, output_file, disk);
}

platform::Outcome PrintMerge(const std::string& data_file, const std::string& template_file,
                             const std::string& output_file, platform::FileReader& files) {
  const std::string open_failed = "Failed to open " + template_file + ".";
  const std::string create_failed = "Failed to create " + output_file + ".";
  platform::UniqueFd template_fd = OpenTemplate(template_file);
  if (!template_fd.Valid()) return platform::Outcome::Failed(errno, open_failed);
  LineReader reader(std::move(template_fd));
  platform::UniqueFd out = CreateOutput(output_file);
  if (!out.Valid()) return platform::Outcome::Failed(errno, create_failed);
  std::string data;
  if (!files.ReadFile(data_file, data)) data.clear();
  const FieldLookup lookup = TextLookup(std::move(data));
  std::string line, merged;
  int read_failed = 0, write_failed = 0;  // their errno
  for (;;) {
    const platform::OutcomeOf<LineReader::Result> r = reader.Next(line);
    if (!r) {
      read_failed = r.error;
      break;
    }
    if (r.value == LineReader::Result::kEnd) break;
    MergeLine(line, merged, lookup);
    merged += "\r\n";
    if (!platform::WriteAll(out.Get(), merged)) {
      write_failed = errno != 0 ? errno : EIO;
      break;
    }
  }
  if (out.Close() != 0 && errno != EINTR && write_failed == 0) write_failed = errno;
  // A form cut short must not go to the printer as if it were whole.
  if (read_failed != 0) return platform::Outcome::Failed(read_failed, open_failed);
  if (write_failed != 0) return platform::Outcome::Failed(write_failed, create_failed);
  return {};
}

}  // namespace orderkit::printing
