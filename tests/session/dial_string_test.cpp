#include "session/dial_string.h"

#include <gtest/gtest.h>

#include "modem/sim_rig.h"
#include "support/settings_file.h"

namespace orderkit::session {
namespace {

using orderkit::testing::ScopedWorkDir;

TEST(ComposeDialString, Table) {
  struct Case {
    std::string number, dial_type, prefix, require_one, want;
  } cases[] = {
      {"8005551234", "1", "9", "1", "ATDT9,18005551234"},
      {"5551234", "0", "", "0", "ATDP,5551234"},
      {",,8005551234", "1", "", "1", "ATDT,,,18005551234"},
      {",,8005551234", "1", "", "0", "ATDT,,,8005551234"},
      {"5551234", "2", "", "0", "ATDP,5551234"},
      {"5551234", "T", "", "0", "ATDP,5551234"},
      {"5551234", "1 ", "", "0", "ATDP,5551234"},
      {"5551234", "1", "", "11", "ATDT,5551234"},
      {",,,", "1", "9", "1", "ATDT9,,,,1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComposeDialString(c.number, c.dial_type, c.prefix, c.require_one), c.want)
        << "number '" << c.number << "' type '" << c.dial_type << "' prefix '" << c.prefix
        << "' require '" << c.require_one << "'";
  }
}

TEST(BuildDialString, ReadsTheSettings) {
  struct Case {
    std::string ini, want;
  } cases[] = {
      {"[ORDERKIT]\r\nPhone_number=8005551234\r\n", "ATDT,18005551234"},
      {"[Defaults]\r\nPhone_number=5551234\r\n[Modem]\r\nDial Type=0\r\n"
       "Require 1 before 800=0\r\n",
       "ATDP,5551234"},
      {"[ORDERKIT]\r\nPhone_number=8005551234\r\n[Defaults]\r\nPhone_number=111\r\n"
       "[Modem]\r\nToll-Free Dialing Prefix=9\r\nDial Type=1\r\nRequire 1 before 800=1\r\n",
       "ATDT9,18005551234"},
      {"[Modem]\r\nDial Type=1\r\n", ""},
      {"[ORDERKIT]\r\nPhone_number=\r\n", ""},
  };
  for (const auto& c : cases) {
    ScopedWorkDir dir;
    dir.Write("TELVANE.INI", c.ini);
    const Settings s = orderkit::testing::SettingsOfFile();
    EXPECT_EQ(BuildDialString(s.call, s.telephone), c.want) << c.ini;
  }
}

TEST(DialHostSettings, WaitAndAttemptFields) {
  struct Case {
    std::string field;
    int wait, attempts;
  } cases[] = {{"30", 45, 30}, {"31", 31, 31}, {"35", 35, 35}, {"", 45, 3},
               {"x", 45, 3},   {"0", 45, 3},   {"-2", 45, 3},  {"2", 45, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(DialWaitSeconds(c.field), c.wait) << "field 7 '" << c.field << "'";
    EXPECT_EQ(DialAttemptCount(c.field), c.attempts) << "field 8 '" << c.field << "'";
  }
}

}  // namespace
}  // namespace orderkit::session
