#include "base/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/profile.h"
#include "support/no_descriptors.h"
#include "support/outcome_lines.h"
#include "support/temp_dir.h"

namespace orderkit {
namespace {

class SettingsFileTest : public testing::TempDirTest {};

// Each value comes from its own section, then from "Defaults", then the
// built-in value; a key present but empty is a value, not a miss.
TEST(ParseSettings, SectionThenDefaultsThenBuiltIn) {
  const std::string ini =
      "[ORDERKIT]\r\nLogin1=own\r\nLogin2=\r\n[Defaults]\r\nPhone_number=555\r\nLogin1=dflt\r\n"
      "Login2=dflt2\r\nInitialization String=ATZ\r\nHOST NAME=Def Host\r\nDial Type=0\r\n"
      "[Modem]\r\nInitialization String=AT&F\r\n";
  const Settings s = ParseSettings(ini);
  EXPECT_EQ(s.call.phone_number, "555");
  EXPECT_EQ(s.call.login1, "own");
  EXPECT_EQ(s.call.login2, "");
  EXPECT_EQ(s.call.init_string, "AT&F");
  EXPECT_EQ(s.call.host_name, "Def Host");
  // The telephone keys and COMM PORT are read from "Modem" only.
  EXPECT_EQ(s.telephone.dial_type, std::nullopt);
  EXPECT_EQ(s.call.comm_port, std::nullopt);

  const Settings none = ParseSettings("");
  EXPECT_EQ(none.call.phone_number, std::nullopt);
  EXPECT_EQ(none.call.init_string, "AT&FX4L3");
  EXPECT_EQ(none.call.host_name, "Telvane Host");
  EXPECT_EQ(none.product.price, "$49.95");
  EXPECT_EQ(none.product.congrats[1], std::string(47, ' '));
  EXPECT_EQ(none.colors.desktop_pattern, 176);
  EXPECT_FALSE(none.debug);
}

// The three keys are one rewrite that leaves the file exactly as three
// single writes would, and the values in memory are what was written.
TEST_F(SettingsFileTest, TelephoneSetupIsOneRewriteAndUpdatesTheValues) {
  const std::string ini =
      "[Modem]\r\nDial Type=0\r\nCOMM PORT=COM2\r\n\r\n[Product]\r\nPrice=$1\r\n";
  Put("one.ini", ini);
  ASSERT_TRUE(WriteProfile("Modem", "Toll-Free Dialing Prefix", "9", "one.ini"));
  ASSERT_TRUE(WriteProfile("Modem", "Dial Type", "1", "one.ini"));
  ASSERT_TRUE(WriteProfile("Modem", "Require 1 before 800", "0", "one.ini"));

  Put("TELVANE.INI", ini);
  TelephoneSettings telephone;
  ASSERT_TRUE(SaveTelephoneSettings("9", "1", "0", telephone));
  EXPECT_EQ(Get("TELVANE.INI"), Get("one.ini"));
  EXPECT_EQ(telephone.toll_free_prefix, "9");
  EXPECT_EQ(telephone.dial_type, "1");
  EXPECT_EQ(telephone.require_one, "0");
}

// The settings shared through a link of the user's own stay shared when
// the telephone setup writes them: the file where the link points changes.
TEST_F(SettingsFileTest, TelephoneSetupWritesASharedSettingsFileWhereItIs) {
  std::filesystem::create_directory("shared");
  Put("shared/TELVANE.INI", "[Modem]\r\nDial Type=0\r\n");
  ASSERT_EQ(::symlink("shared/TELVANE.INI", "TELVANE.INI"), 0);
  TelephoneSettings telephone;
  ASSERT_TRUE(SaveTelephoneSettings("9", "1", "0", telephone));
  struct stat st {};
  ASSERT_EQ(::lstat("TELVANE.INI", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  EXPECT_EQ(Get("shared/TELVANE.INI"),
            "[Modem]\r\nDial Type=1\r\nToll-Free Dialing Prefix=9\r\nRequire 1 before 800=0\r\n");
}

TEST_F(SettingsFileTest, ReadOnceFromTheFile) {
  Put("TELVANE.INI", "[Ports]\r\nCOM3=socket://127.0.0.1:7\r\n[Product]\r\nCongrats1=Hi\r\n");
  Settings s;
  const platform::Outcome read = ReadSettings("telvane.ini", s);
  ASSERT_TRUE(read) << read.text;
  EXPECT_EQ(read.error, 0);
  EXPECT_EQ(s.ports.Device(3), "socket://127.0.0.1:7");
  EXPECT_EQ(s.ports.Device(5), "");
  EXPECT_EQ(s.product.congrats[0], "Hi");
  const platform::Outcome missing = ReadSettings("NONE.INI", s);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.text, "Can't find NONE.INI. Can't Continue");
}

// A settings file that is there but cannot be opened is no missing file:
// the reason comes back (here: no descriptor left).
TEST_F(SettingsFileTest, AFileThatCannotBeOpenedIsNotMissing) {
  Put("TELVANE.INI", "[ORDERKIT]\r\nDEBUG=1\r\n");
  orderkit::testing::ExpectWithoutDescriptors([] {
    Settings s;
    const platform::Outcome r = ReadSettings("TELVANE.INI", s);
    return r.error == EMFILE &&
           r.text == "Can't read TELVANE.INI: Too many open files. Can't Continue";
  });
}

// A rewrite of a file that is there but cannot be opened fails with the
// usual message and, for the user, the reason; the file stays as it was.
TEST_F(SettingsFileTest, ARewriteOfAFileThatCannotBeOpenedSaysWhy) {
  const std::string ini = "[Modem]\r\nDial Type=0\r\n";
  Put("TELVANE.INI", ini);
  // The sanitizer build checks a virtual call's dynamic type once per
  // process, probing memory through a pipe: let it see the disk's file
  // interface while descriptors are left, or the child reports a false one.
  { ProfileEdit warm("TELVANE.INI"); }
  ASSERT_NO_FATAL_FAILURE(orderkit::testing::ExpectWithoutDescriptors([] {
    TelephoneSettings telephone;
    const platform::Outcome w = SaveTelephoneSettings("9", "1", "0", telephone);
    return !w && testing::Headline(w) == "Bad error..couldn't open TELVANE.INI" &&
           w.text == "Bad error..couldn't open TELVANE.INI\rToo many open files";
  }));
  EXPECT_EQ(Get("TELVANE.INI"), ini);
}

}  // namespace
}  // namespace orderkit
