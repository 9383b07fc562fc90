#include "shell/load_settings.h"

#include <gtest/gtest.h>

#include "base/state.h"
#include "support/no_descriptors.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace orderkit {
namespace {

class SettingsTest : public testing::TempDirTest {};

bool Load(forms::ScreenSettings& scheme, ProgramState& state) {
  Settings settings;
  return static_cast<bool>(LoadSettings(settings, scheme, state));
}

TEST_F(SettingsTest, MissingSettingsFileFails) {
  ProgramState state;
  forms::ScreenSettings a;
  EXPECT_FALSE(Load(a, state));
  EXPECT_EQ(MissingSettingsText(), "Can't find TELVANE.INI. Can't Continue");
}

// Only a regular file is a settings file: a directory, FIFO or device in
// its place counts as missing ("Can't find TELVANE.INI. Can't Continue"),
// without waiting for a writer or reading without end.
TEST_F(SettingsTest, SettingsFileThatIsNoRegularFileCountsAsMissing) {
  for (const auto& special : orderkit::testing::SpecialFiles()) {
    SCOPED_TRACE(special.what);
    ASSERT_TRUE(special.make("TELVANE.INI"));
    EXPECT_EQ(orderkit::testing::RunBounded([] {
                forms::ScreenSettings a;
                ProgramState state;
                return Load(a, state) ? 1 : 0;
              }),
              0)
        << "1: taken for a settings file, -1: hung or ran out of memory";
    orderkit::testing::RemoveSpecial("TELVANE.INI");
  }
}

TEST_F(SettingsTest, EmptyFileGivesDefaults) {
  Put("TELVANE.INI", "");
  ProgramState state;
  state.DebugMode = kTrue;
  forms::ScreenSettings a;
  a.desktop_pattern = 0;
  ASSERT_TRUE(Load(a, state));
  EXPECT_EQ(state.DebugMode, 0);
  forms::ScreenSettings defaults;
  EXPECT_EQ(a.desktop_pattern, 176);
  EXPECT_EQ(a.dialog_fore, defaults.dialog_fore);
  EXPECT_EQ(a.dialog_back, 7);
  EXPECT_EQ(a.textbox_fore, 7);
  EXPECT_EQ(a.hotkey, 15);
}

TEST_F(SettingsTest, DebugOnlyForYAndOne) {
  const std::pair<const char*, int> cases[] = {{"Y", -1}, {"y", -1}, {"1", -1}, {"yes", 0},
                                               {"0", 0},  {"1 ", 0}, {"", 0}};
  for (auto [value, want] : cases) {
    Put("TELVANE.INI", std::string("[ORDERKIT]\r\nDEBUG=") + value + "\r\n");
    ProgramState state;
    forms::ScreenSettings a;
    ASSERT_TRUE(Load(a, state));
    EXPECT_EQ(state.DebugMode, want) << value;
  }
}

TEST_F(SettingsTest, ColoursAreLeadingNumbers) {
  Put("TELVANE.INI",
      "[Colors]\r\nForeground=14 yellow\r\nBackground=blue\r\nDesktop Pattern=32\r\n");
  ProgramState state;
  forms::ScreenSettings a;
  ASSERT_TRUE(Load(a, state));
  EXPECT_EQ(a.dialog_fore, 14);
  EXPECT_EQ(a.dialog_back, 0);
  EXPECT_EQ(a.desktop_pattern, 32);
}

// A settings file that is there but cannot be opened (no descriptor left)
// is not reported as missing: the message names the file and the reason.
TEST_F(SettingsTest, SettingsFileThatCannotBeOpenedSaysWhy) {
  Put("TELVANE.INI", "[ORDERKIT]\r\nDEBUG=1\r\n");
  orderkit::testing::ExpectWithoutDescriptors([] {
    Settings settings;
    forms::ScreenSettings scheme;
    ProgramState state;
    const platform::Outcome loaded = LoadSettings(settings, scheme, state);
    return !loaded && loaded.text == "Can't read TELVANE.INI: Too many open files. Can't Continue";
  });
}

}  // namespace
}  // namespace orderkit
