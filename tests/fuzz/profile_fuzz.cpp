// Feeds arbitrary bytes to the INI reader and writer: neither may crash,
// and a value just written must read back unchanged.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/profile.h"

namespace {

void Put(const char* name, const uint8_t* data, size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) abort();
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) abort();
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    char tmpl[] = "/tmp/orderkit-fuzz-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) abort();
    return true;
  }();
  (void)ready;
  // The first bytes choose section and key; the rest is the file.
  size_t split = size > 8 ? data[0] % 8 : 0;
  std::string section(reinterpret_cast<const char*>(data) + (split ? 1 : 0), split);
  std::string key = split ? section.substr(0, split / 2) : "k";
  for (char& c : section)
    if (c == '\n' || c == '\r' || c == ']') c = 'x';
  for (char& c : key)
    if (c == '\n' || c == '\r' || c == '=' || c == '[')
      c = 'y';  // a key line can't look like a header
  Put("f.ini", data, size);
  std::string value;
  orderkit::ReadProfile(section, key, "def", value, "f.ini");
  if (orderkit::WriteProfile(section, key, "written", "f.ini")) {
    if (!orderkit::ReadProfile(section, key, "", value, "f.ini") || value != "written") abort();
  }
  return 0;
}
