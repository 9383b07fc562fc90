// libFuzzer target for the template merge. The input is a data file and a
// template, split at the first NUL byte: the data file's "[section]" and
// "key=value" lines fill an in-memory lookup, and every template line is
// merged. Checks: no crash, a line without "$(" comes back unchanged, and
// no field adds more than its longest possible value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "printing/merge_line.h"

using orderkit::printing::FieldLookup;
using orderkit::printing::MergeLine;

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view ini = split == std::string_view::npos ? "" : input.substr(0, split);
  const std::string_view tmpl = split == std::string_view::npos ? input : input.substr(split + 1);

  std::map<std::pair<std::string, std::string>, std::string> entries;
  size_t longest_value = 0;
  std::string section;
  for (size_t pos = 0; pos <= ini.size();) {
    size_t end = ini.find('\n', pos);
    if (end == std::string_view::npos) end = ini.size();
    const std::string_view line = ini.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line[0] == '[') {
      section = Lower(line.substr(1, line.size() > 1 ? line.size() - 2 : 0));
    } else if (const size_t eq = line.find('='); eq != std::string_view::npos) {
      entries[{section, Lower(line.substr(0, eq))}] = std::string(line.substr(eq + 1));
      if (line.size() - eq - 1 > longest_value) longest_value = line.size() - eq - 1;
    }
  }
  const FieldLookup lookup = [&](const std::string& s, const std::string& k, std::string& v) {
    auto it = entries.find({Lower(s), Lower(k)});
    if (it == entries.end()) return false;
    v = it->second;
    return true;
  };

  const size_t per_field = longest_value > 80 ? longest_value : 80;
  std::string merged;
  for (size_t pos = 0; pos <= tmpl.size();) {
    size_t end = tmpl.find('\n', pos);
    if (end == std::string_view::npos) end = tmpl.size();
    const std::string_view line = tmpl.substr(pos, end - pos);
    pos = end + 1;
    MergeLine(line, merged, lookup);
    if (line.find("$(") == std::string_view::npos && merged != line) std::abort();
    size_t fields = 0;
    for (size_t at = 0; (at = line.find("$(", at)) != std::string_view::npos; at += 2) ++fields;
    if (merged.size() > line.size() + fields * per_field) std::abort();
  }
  return 0;
}
