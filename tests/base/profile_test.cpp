#include "base/profile.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "support/outcome_lines.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace orderkit {
namespace {

class ProfileTest : public testing::TempDirTest {};

// One write as WriteProfile makes it, but following a link of the user's
// own, as the settings are written.
platform::Outcome WriteSharedProfile(const std::string& section, const std::string& key,
                                     const std::string& value, const std::string& file) {
  ProfileEdit edit(file, ProfileLink::kFollowOwn);
  edit.Write(section, key, value);
  return edit.Commit();
}

struct ReadCase {
  const char* file;
  const char* section;
  const char* key;
  bool found;
  const char* value;
};

TEST_F(ProfileTest, ReadFindsOnlyExactEntries) {
  const ReadCase cases[] = {
      {"[Modem]\r\nDIAL TYPE=0\r\n", "Modem", "Dial Type", true, "0"},
      {"[Modem]\r\nDial Type = 0\r\n", "Modem", "Dial Type", false, "def"},
      {"[ORDERKIT]\r\nLogin1=abc\r\n", "ORDERKIT", "Login", false, "def"},
      {"[Modem] \r\nCOMM PORT=COM2\r\n", "Modem", "COMM PORT", false, "def"},
      {"[modem]\r\nCOMM PORT=\r\n", "MODEM", "COMM PORT", true, ""},
      {"[A]\r\nk=v with spaces  \r\n", "A", "k", true, "v with spaces  "},
      {"k=before\r\n[A]\r\n", "A", "k", false, "def"},
      {"[A]\r\n\r\n\r\nk=1\r\n", "A", "k", true, "1"},
      {"[A]\r\nx=1\r\n[B]\r\nk=2\r\n[A]\r\nk=3\r\n", "A", "k", false, "def"},
      {"[A]\nk=unix\n", "A", "k", true, "unix"},
      {"[A]\r\nk=last", "A", "k", true, "last"},
      {"[A]\r\nk=a=b\r\n", "A", "k", true, "a=b"},
      {"[\r\n[A]\r\nk=1\r\n", "A", "k", true, "1"},
  };
  for (const auto& c : cases) {
    Put("t.ini", c.file);
    std::string value = "junk";
    EXPECT_EQ(ReadProfile(c.section, c.key, "def", value, "t.ini"), c.found) << c.file;
    EXPECT_EQ(value, c.value) << c.file;
  }
}

TEST_F(ProfileTest, ReadKeepsNulAndHighBytes) {
  Put("t.ini", std::string("[A]\r\nk=a\0b\xb0\r\n", 14));
  std::string value;
  ASSERT_TRUE(ReadProfile("A", "k", "", value, "t.ini"));
  EXPECT_EQ(value, std::string("a\0b\xb0", 4));
}

TEST_F(ProfileTest, ReadMissingFileGivesDefault) {
  std::string value;
  EXPECT_FALSE(ReadProfile("A", "k", "dflt", value, "none.ini"));
  EXPECT_EQ(value, "dflt");
}

TEST_F(ProfileTest, FileNamesIgnoreCase) {
  Put("telvane.ini", "[A]\r\nk=1\r\n");
  std::string value;
  EXPECT_TRUE(ReadProfile("A", "k", "", value, "TELVANE.INI"));
  EXPECT_TRUE(WriteProfile("A", "k", "2", "TELVANE.INI"));
  EXPECT_EQ(Get("telvane.ini"), "[A]\r\nk=2\r\n");
  EXPECT_FALSE(std::filesystem::exists("TELVANE.INI") &&
               !std::filesystem::equivalent("TELVANE.INI", "telvane.ini"));
}

struct WriteCase {
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

TEST_F(ProfileTest, WriteRewritesExactly) {
  const WriteCase cases[] = {
      // A new section goes at the end after a line holding one CR.
      {"[A]\r\nx=1\r\n", "New", "k", "v", "[A]\r\nx=1\r\n\r\r\n[NEW]\r\nk=v\r\n"},
      // Replacing keeps every other line byte for byte; the empty last line goes.
      {"junk line\r\n[A]\r\n;comment\r\nk=old\r\n\r\n[B]\r\nk=b\r\n\r\n", "a", "K", "new",
       "junk line\r\n[A]\r\n;comment\r\nK=new\r\n\r\n[B]\r\nk=b\r\n"},
      // A new entry goes before the next header, after the section's empty lines.
      {"[A]\r\nx=1\r\n\r\n[B]\r\n", "A", "k", "", "[A]\r\nx=1\r\n\r\nk=\r\n[B]\r\n"},
      // Last section: appended at the end of the file.
      {"[A]\r\nx=1\r\n", "A", "k", "2", "[A]\r\nx=1\r\nk=2\r\n"},
      // A key that starts another key does not replace it.
      {"[Modem]\r\nDial Type=1\r\n", "Modem", "Dial", "x", "[Modem]\r\nDial Type=1\r\nDial=x\r\n"},
      // Only the first section of a name is written.
      {"[A]\r\nk=1\r\n[A]\r\nk=2\r\n", "A", "k", "3", "[A]\r\nk=3\r\n[A]\r\nk=2\r\n"},
      // LF-only lines are rewritten with CR LF.
      {"[A]\nk=1\n", "A", "k", "2", "[A]\r\nk=2\r\n"},
  };
  for (const auto& c : cases) {
    Put("t.ini", c.before);
    EXPECT_TRUE(WriteProfile(c.section, c.key, c.value, "t.ini")) << c.before;
    EXPECT_EQ(Get("t.ini"), c.after) << c.before;
  }
}

TEST_F(ProfileTest, SecondKeyInNewSectionFollowsFirst) {
  Put("t.ini", "[A]\r\nx=1\r\n");
  ASSERT_TRUE(WriteProfile("Order", "Name", "Ann", "t.ini"));
  ASSERT_TRUE(WriteProfile("order", "City", "Oslo", "t.ini"));
  EXPECT_EQ(Get("t.ini"), "[A]\r\nx=1\r\n\r\r\n[ORDER]\r\nName=Ann\r\nCity=Oslo\r\n");
  std::string value;
  EXPECT_TRUE(ReadProfile("ORDER", "City", "", value, "t.ini"));
  EXPECT_EQ(value, "Oslo");
}

TEST_F(ProfileTest, WriteCreatesOwnerOnlyTwoLineFile) {
  ASSERT_TRUE(WriteProfile("System", "Version", "1.0", "TELVDLG.DAT"));
  EXPECT_EQ(Get("TELVDLG.DAT"), "[SYSTEM]\r\nVersion=1.0\r\n");
  struct stat st;
  ASSERT_EQ(stat("TELVDLG.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists("temp.tmp"));
}

TEST_F(ProfileTest, RewriteNeverWidensPermissions) {
  Put("t.ini", "[A]\r\nk=1\r\n");
  chmod("t.ini", 0640);
  ASSERT_TRUE(WriteProfile("A", "k", "2", "t.ini"));
  struct stat st;
  ASSERT_EQ(stat("t.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ProfileTest, TempFileThatCannotBeCreatedLeavesDataFile) {
  Put("t.ini", "[A]\r\nk=1\r\n");
  std::filesystem::create_directory("temp.tmp");
  std::filesystem::create_directory("temp.tmp/keep");
  const platform::Outcome w = WriteProfile("A", "k", "2", "t.ini");
  EXPECT_FALSE(w);
  EXPECT_EQ(Get("t.ini"), "[A]\r\nk=1\r\n");
  EXPECT_EQ(testing::Headline(w), "Bad error...couldn't open/create TEMP.TMP");
}

TEST_F(ProfileTest, ShortWriteOfTempFileLeavesDataFileByteIdentical) {
  std::string big = "[A]\r\nk=1\r\n" + std::string(200000, 'x') + "\r\n";
  Put("t.ini", big);
  // A file-size limit makes the write of temp.tmp fail part-way, as a full disk would.
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  const platform::Outcome w = WriteProfile("A", "k", "2", "t.ini");
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(w);
  EXPECT_EQ(Get("t.ini"), big);
  EXPECT_FALSE(std::filesystem::exists("temp.tmp"));
  EXPECT_EQ(testing::Headline(w), "Bad error...couldn't open/create TEMP.TMP");
}

TEST_F(ProfileTest, FileThatCannotBeCreatedIsReported) {
  // A plain file where a directory should be fails for root too.
  Put("plain", "");
  const platform::Outcome w = WriteProfile("A", "k", "v", "plain/x.dat");
  EXPECT_FALSE(w);
  EXPECT_EQ(testing::Headline(w), "Bad error..couldn't open plain/x.dat");
}

// A data file that is no regular file is read as a missing one: the
// default, at once, whatever stands under the name.
TEST_F(ProfileTest, ReadOfAFileThatIsNoRegularFileGivesTheDefault) {
  for (const auto& special : orderkit::testing::SpecialFiles()) {
    SCOPED_TRACE(special.what);
    ASSERT_TRUE(special.make("TELVDLG.DAT"));
    EXPECT_EQ(orderkit::testing::RunBounded([] {
                std::string value;
                const bool found = ReadProfile("ORDER", "201", "def", value, "TELVDLG.DAT");
                return !found && value == "def" ? 0 : 1;
              }),
              0);
    orderkit::testing::RemoveSpecial("TELVDLG.DAT");
  }
}

// Writing where a FIFO stands puts a file there (it was no file to keep);
// where a directory stands it fails with the message and the directory
// stays.
TEST_F(ProfileTest, WriteWhereNoRegularFileStands) {
  ASSERT_EQ(::mkfifo("a.dat", 0600), 0);
  EXPECT_EQ(orderkit::testing::RunBounded(
                [] { return WriteProfile("ORDER", "201", "Ann", "a.dat") ? 0 : 1; }),
            0);
  EXPECT_EQ(Get("a.dat"), "[ORDER]\r\n201=Ann\r\n");
  ASSERT_EQ(::mkdir("d.dat", 0700), 0);
  const platform::Outcome w = WriteProfile("ORDER", "201", "Ann", "d.dat");
  EXPECT_FALSE(w);
  EXPECT_EQ(testing::Headline(w), "Bad error..couldn't open d.dat");
  EXPECT_TRUE(std::filesystem::is_directory("d.dat"));
  EXPECT_FALSE(std::filesystem::exists("temp.tmp"));
}

// TELVANE.INI as a link of the user's own to a shared settings file: a
// write that follows such links updates the shared file in its own folder,
// atomically, and the link stays; nothing of the rewrite is left there. A
// link that someone else owns is not followed: it is replaced by a private
// file, as is any link in place of a file written without the rule.
TEST_F(ProfileTest, SharedSettingsThroughTheUsersOwnLinkStayShared) {
  std::filesystem::create_directory("shared");
  Put("shared/TELVANE.INI", "[Modem]\r\nDial Type=1\r\n");
  ASSERT_EQ(::chmod("shared/TELVANE.INI", 0644), 0);
  ASSERT_EQ(::symlink("shared/TELVANE.INI", "TELVANE.INI"), 0);
  ASSERT_TRUE(WriteSharedProfile("Modem", "Dial Type", "2", "TELVANE.INI"));
  struct stat st {};
  ASSERT_EQ(::lstat("TELVANE.INI", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  EXPECT_EQ(Get("shared/TELVANE.INI"), "[Modem]\r\nDial Type=2\r\n");
  ASSERT_EQ(::stat("shared/TELVANE.INI", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("shared"))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"TELVANE.INI"});
  EXPECT_FALSE(std::filesystem::exists("temp.tmp"));

  // Without the rule (the order record) no link is followed, the user's or
  // not.
  Put("shared/order.dat", "[ORDER]\r\n201=Bob\r\n");
  ASSERT_EQ(::symlink("shared/order.dat", "TELVDLG.DAT"), 0);
  ASSERT_TRUE(WriteProfile("ORDER", "201", "Ann", "TELVDLG.DAT"));
  EXPECT_EQ(Get("shared/order.dat"), "[ORDER]\r\n201=Bob\r\n");
  ASSERT_EQ(::lstat("TELVDLG.DAT", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(ProfileTest, SettingsLinkOfAnotherUserIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  std::filesystem::create_directory("shared");
  Put("shared/TELVANE.INI", "[Modem]\r\nDial Type=1\r\n");
  ASSERT_EQ(::symlink("shared/TELVANE.INI", "TELVANE.INI"), 0);
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::lchown("TELVANE.INI", kNobody, kNobody), 0);
  ASSERT_TRUE(WriteSharedProfile("Modem", "Dial Type", "2", "TELVANE.INI"));
  EXPECT_EQ(Get("shared/TELVANE.INI"), "[Modem]\r\nDial Type=1\r\n");
  struct stat st {};
  ASSERT_EQ(::lstat("TELVANE.INI", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Get("TELVANE.INI"), "[Modem]\r\nDial Type=2\r\n");
}

}  // namespace
}  // namespace orderkit
