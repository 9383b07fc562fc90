#include "printing/print_merge.h"

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "base/profile.h"

namespace orderkit::printing {

namespace {

// A line ends at CR LF, LF or CR; a last line without an end still counts,
// and an empty template is one empty line.
std::vector<std::string> TemplateLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(pos));
      break;
    }
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end + 1;
    if (bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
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
                             const std::string& output_file, platform::FileSystem& files) {
  const std::string open_failed = "Failed to open " + template_file + ".";
  const std::string create_failed = "Failed to create " + output_file + ".";
  // Only a regular file is a template: a directory, a device (/dev/zero, no
  // end) or a FIFO counts as one that cannot be opened, so it is refused
  // before the output is touched.
  std::string template_text;
  if (const platform::Outcome read = files.ReadFile(template_file, template_text); !read)
    return platform::Outcome::Failed(read.error, open_failed);
  std::string data;
  if (!files.ReadFile(data_file, data)) data.clear();
  const FieldLookup lookup = TextLookup(std::move(data));
  std::string merged, page;
  for (const std::string& line : TemplateLines(template_text)) {
    MergeLine(line, merged, lookup);
    page += merged;
    page += "\r\n";
  }
  // The merged form holds the card number: it goes into a file of our own,
  // created private to its owner and never through a link.
  if (const platform::Outcome written = files.CreateFresh(files.Resolve(output_file), page, 0600);
      !written)
    return platform::Outcome::Failed(written.error, create_failed);
  return {};
}

}  // namespace orderkit::printing
