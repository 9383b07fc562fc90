// The template shipped with the demo lays the whole order out on one page.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <vector>

#include "printing/line_reader.h"
#include "printing/merge_line.h"
#include "printing_fixture.h"

namespace orderkit::printing {
namespace {

TEST(DemoTemplate, LongestOrderFitsOnePageAndShowsEveryValue) {
  const std::string path = std::string(ORDERKIT_SOURCE_DIR) + "/demo/ordprint.ctl";
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << path;
  LineReader reader{platform::UniqueFd(fd)};
  const FieldLookup data = testing::MemoryData(testing::LongestOrder());
  std::vector<std::string> page;
  std::string line, merged;
  while (reader.Next(line).value == LineReader::Result::kLine) {
    MergeLine(line, merged, data);
    page.push_back(merged);
  }
  EXPECT_LE(page.size(), 60u);  // a printer page holds 66 lines
  std::string all;
  for (const std::string& l : page) {
    EXPECT_LE(l.size(), 80u) << l;
    EXPECT_EQ(l.find("$("), std::string::npos) << l;
    for (unsigned char c : l) EXPECT_TRUE(c >= 32 && c < 127) << l;  // any printer can print it
    all += l + "\n";
  }
  for (const auto& [key, value] : testing::LongestOrder())
    EXPECT_NE(all.find(value), std::string::npos)
        << key.first << "." << key.second << " = " << value;
}

}  // namespace
}  // namespace orderkit::printing
