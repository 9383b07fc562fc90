#include "shell/sample_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace orderkit {
namespace {

namespace fs = std::filesystem;

// The folder named is the one that holds sample settings beside where the
// program runs: the installed examples first, then a source tree's demo/;
// a folder without a TELVANE.INI in it is never named.
TEST(SampleSettings, NameTheFolderBesideTheProgramThatHoldsThem) {
  const struct {
    const char* what;
    std::vector<std::string> files;  // below the prefix
    std::string expected;            // below the prefix; empty: none
  } cases[] = {
      {"installed", {"share/doc/orderkit/examples/TELVANE.INI"}, "share/doc/orderkit/examples"},
      {"source tree", {"demo/TELVANE.INI"}, "demo"},
      {"both",
       {"demo/TELVANE.INI", "share/doc/orderkit/examples/TELVANE.INI"},
       "share/doc/orderkit/examples"},
      {"examples without the settings", {"share/doc/orderkit/examples/SLIDE.INF"}, ""},
      {"a folder in the settings' place", {"demo/TELVANE.INI/x"}, ""},
      {"nothing", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orderkit::testing::TempDir dir;
    const fs::path prefix = fs::path(dir.path()) / "prefix";
    fs::create_directories(prefix / "bin");
    orderkit::testing::WriteFile(prefix / "bin/orderkit", "");
    for (const std::string& f : c.files) {
      fs::create_directories((prefix / f).parent_path());
      orderkit::testing::WriteFile(prefix / f, "[ORDERKIT]\r\n");
    }
    EXPECT_EQ(SampleSettingsFolder((prefix / "bin/orderkit").string()),
              c.expected.empty() ? "" : (prefix / c.expected).string());
  }
  EXPECT_EQ(SampleSettingsFolder(""), "");
}

TEST(SampleSettings, TheNoteNamesTheFolderSearchedAndTheSamples) {
  EXPECT_EQ(MissingSettingsNote("/home/ann/shop", "/usr/share/doc/orderkit/examples"),
            "orderkit: no TELVANE.INI in /home/ann/shop; sample settings are in "
            "/usr/share/doc/orderkit/examples\n");
  EXPECT_EQ(MissingSettingsNote("/home/ann/shop", ""),
            "orderkit: no TELVANE.INI in /home/ann/shop; EXAMPLES in orderkit(1) tells where "
            "sample settings are\n");
}

}  // namespace
}  // namespace orderkit
