#include <gtest/gtest.h>

#include "base/numbers.h"
#include "base/settings.h"
#include "base/text.h"
#include "support/settings_file.h"
#include "support/temp_dir.h"

namespace orderkit {
namespace {

TEST(LeadingNumber, ReadsTheLeadingNumberOnly) {
  const std::pair<const char*, double> cases[] = {
      {"12abc", 12}, {"COM2", 0},  {"", 0},       {"  7", 7}, {"-3", -3},   {"2.5x", 2.5},
      {".5", 0.5},   {"1e2", 100}, {"1e", 1},     {"+4", 4},  {"-", 0},     {"x1", 0},
      {"3,5", 3},    {"16", 16},   {"0176", 176}, {"9.", 9},  {"1e999", 0},
  };
  for (auto [text, want] : cases) EXPECT_DOUBLE_EQ(LeadingNumber(text), want) << text;
}

TEST(LeadingInt, RoundsHalvesToEven) {
  EXPECT_EQ(LeadingInt("2.5"), 2);
  EXPECT_EQ(LeadingInt("3.5"), 4);
  EXPECT_EQ(LeadingInt("99999"), 32767);
}

TEST(FormatNumber, WritesSignSpaceAndSevenDigits) {
  const std::pair<double, const char*> cases[] = {
      {5, " 5"},
      {-2.5, "-2.5"},
      {0.25, " .25"},
      {0, " 0"},
      {36000.5, " 36000.5"},
      {86399.99, " 86399.99"},
      {1234.5678, " 1234.568"},
      {-0.5, "-.5"},
  };
  for (auto [value, want] : cases) EXPECT_EQ(FormatNumber(value), want) << value;
}

TEST(DigitsOnly, KeepsDigitsInOrder) {
  EXPECT_EQ(DigitsOnly("12-34 56"), "123456");
  EXPECT_EQ(DigitsOnly(""), "");
  EXPECT_EQ(DigitsOnly("abc"), "");
  EXPECT_EQ(DigitsOnly(" 4111 1111\xb0 "), "41111111");
}

class SettingsTest : public testing::TempDirTest {};

TEST_F(SettingsTest, DevicePathsComeFromPortsAndPrinters) {
  Put("TELVANE.INI", "[Ports]\r\nCOM2=/dev/ttyUSB0\r\n[Printers]\r\nLPT1=out.prn\r\n");
  const Settings s = testing::SettingsOfFile();
  EXPECT_EQ(s.ports.Device(2), "/dev/ttyUSB0");
  EXPECT_EQ(s.ports.Device(1), "/dev/ttyS0");
  EXPECT_EQ(s.ports.Device(4), "/dev/ttyS3");
  EXPECT_EQ(s.printers.Device(1), "out.prn");
  EXPECT_EQ(s.printers.Device(3), "/dev/lp2");
}

TEST_F(SettingsTest, LockFolderIsTheSystemsUnlessPortsNamesOne) {
  Put("TELVANE.INI", "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n");
  EXPECT_EQ(testing::SettingsOfFile().ports.lock_folder, "");
  Put("TELVANE.INI", "[Ports]\r\nLock Folder=locks\r\n");
  EXPECT_EQ(testing::SettingsOfFile().ports.lock_folder, "locks");
}

}  // namespace
}  // namespace orderkit
