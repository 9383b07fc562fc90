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

// Each key of section "Colors" lands in its own field of the scheme, and
// the fields forms derive are left to SetDesignColors.
TEST_F(SettingsTest, EveryColourKeyReachesItsSchemeField) {
  const std::pair<const char*, int ColorSettings::*> keys[] = {
      {"Foreground", &ColorSettings::dialog_fore},
      {"Background", &ColorSettings::dialog_back},
      {"Button Color", &ColorSettings::button},
      {"TextBox Foreground", &ColorSettings::textbox_fore},
      {"TextBox Background", &ColorSettings::textbox_back},
      {"Titlebar Foreground", &ColorSettings::titlebar_fore},
      {"Titlebar Background", &ColorSettings::titlebar_back},
      {"Desktop Foreground", &ColorSettings::desktop_fore},
      {"Desktop Background", &ColorSettings::desktop_back},
      {"Desktop Pattern", &ColorSettings::desktop_pattern},
      {"Hotkey", &ColorSettings::hotkey},
      {"Three_d", &ColorSettings::three_d}};
  std::string ini = "[Colors]\r\n";
  int value = 20;
  for (const auto& [key, field] : keys)
    ini += std::string(key) + "=" + std::to_string(value++) + "\r\n";
  Put("TELVANE.INI", ini);
  ProgramState state;
  forms::ScreenSettings a;
  a.fore = 3;
  a.back = 4;
  ASSERT_TRUE(Load(a, state));
  value = 20;
  for (const auto& [key, field] : keys) EXPECT_EQ(a.*field, value++) << key;
  EXPECT_EQ(a.fore, 3);
  EXPECT_EQ(a.back, 4);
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
