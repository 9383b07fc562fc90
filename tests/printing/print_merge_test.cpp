/*
 * Checks the merge that fills a template's $(Section.Key) fields from an INI-style data file and
 * writes the result as a page with CRLF line ends. Tests put small files into a temporary
 * directory, run the merge, then compare the output bytes, the returned Outcome and the message
 * boxes. Later tests pass in-memory files instead, to count reads and inject errors a real disk
 * rarely gives. Across them one rule holds: missing data only empties fields, while a template or
 * output failure is returned with a message and an error number.
 */
#include "printing/print_merge.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "platform/memory_files.h"
#include "printing_fixture.h"
#include "support/recording_speaker.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace orderkit::printing {
namespace {

using testing::Entries;

class PrintMergeTest : public orderkit::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // 204 is present but empty while 202 is absent, a difference that padding brings out. 213
    // holds field syntax in its value, to show that inserted text is not expanded again.
    Put("TELVDLG.DAT",
        "[ORDER]\r\n201=Ann\r\n203=Smith\r\n204=\r\n213=costs $(Product.Price)\r\n"
        "[Product]\r\nPrice=$49.95\r\n");
  }
  platform::Outcome Merge() { return PrintMerge("TELVDLG.DAT", "ordprint.ctl", "print.out"); }

  // The merge tells its failure to its caller and shows nothing itself: a
  // box up here would be a test failure.
  forms::MemoryRig rig;
  // Members are constructed in declaration order: dialogs takes speaker, and boxes takes rig and
  // dialogs, so these lines cannot be reordered freely.
  orderkit::testing::RecordingSpeaker speaker;
  forms::Dialogs dialogs{speaker};
  testing::BoxScript boxes{rig, dialogs};
};

TEST_F(PrintMergeTest, WritesOneCrLfLinePerTemplateLine) {
  struct Case {
    std::string tmpl, out;
  };
  // A width pads only a key that exists: $(order.204,5) gives five spaces, $(ORDER.202,5) gives
  // nothing. A negative width pads on the left, so the six characters of $49.95 at -8 get two
  // leading spaces. A field without its closing parenthesis loses just the "$(" and prints the
  // rest as text.
  const Case cases[] = {
      {"", "\r\n"},  // an empty template still gives one line
      {"\r\n", "\r\n"},
      {"plain", "plain\r\n"},
      {"Dear $(ORDER.201) $(ORDER.203),\r\n[$(order.204,5)][$(ORDER.202,5)]\r\n",
       "Dear Ann Smith,\r\n[     ][]\r\n"},
      {"a\r\n\r\nlast without end", "a\r\n\r\nlast without end\r\n"},
      {"lf only\nlines\n", "lf only\r\nlines\r\n"},
      {"$(ORDER.213)|$(Product.Price,-8)", "costs $(Product.Price)|  $49.95\r\n"},
      {"$(Missing.Key,10)|$(ORDER.201", "|ORDER.201\r\n"},
  };
  for (const Case& c : cases) {
    Put("ordprint.ctl", c.tmpl);
    const platform::Outcome merged = Merge();
    ASSERT_TRUE(merged) << c.tmpl;
    EXPECT_EQ(merged.text, "") << c.tmpl;
    EXPECT_EQ(Get("print.out"), c.out) << "template \"" << c.tmpl << "\"";
  }
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PrintMergeTest, ReplacesAnOldOutputWithAnOwnerOnlyFile) {
  Put("ordprint.ctl", "new");
  // Longer than the five bytes of the new page, so a write over the old file without truncation
  // would leave a visible tail.
  Put("PRINT.OUT", "old content that is longer");
  chmod("PRINT.OUT", 0644);
  ASSERT_TRUE(Merge());
  EXPECT_EQ(Get("PRINT.OUT"), "new\r\n");  // the name compares without regard to case
  int outputs = 0;
  // On a case-sensitive file system a merge that ignored the existing PRINT.OUT would leave
  // print.out beside it, and the count would be 2.
  for (const auto& e : std::filesystem::directory_iterator("."))
    outputs += e.path().filename() == "PRINT.OUT" || e.path().filename() == "print.out";
  EXPECT_EQ(outputs, 1);
  struct stat st;
  ASSERT_EQ(stat("PRINT.OUT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PrintMergeTest, FindsTemplateWithoutRegardToCase) {
  Put("ORDPRINT.CTL", "$(ORDER.201)");
  ASSERT_TRUE(Merge());
  EXPECT_EQ(Get("print.out"), "Ann\r\n");
}

TEST_F(PrintMergeTest, MissingDataFileGivesEmptyFields) {
  std::filesystem::remove("TELVDLG.DAT");
  Put("ordprint.ctl", "[$(ORDER.201,5)]");
  ASSERT_TRUE(Merge());
  EXPECT_EQ(Get("print.out"), "[]\r\n");
}

TEST_F(PrintMergeTest, MissingTemplateLeavesOldOutputAndSaysSo) {
  Put("print.out", "earlier");
  const platform::Outcome merged = Merge();
  EXPECT_FALSE(merged);
  // The old page survives only if the template is opened before the output is deleted or
  // truncated.
  EXPECT_EQ(Get("print.out"), "earlier");
  EXPECT_EQ(merged.text, "Failed to open ordprint.ctl.");
  EXPECT_EQ(merged.error, ENOENT);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PrintMergeTest, DirectoryAsTemplateIsRefusedLikeAMissingOne) {
  // On POSIX systems a plain read-only open of a directory succeeds, so the refusal cannot rest on
  // open() failing.
  std::filesystem::create_directory("ordprint.ctl");
  Put("print.out", "earlier");
  const platform::Outcome merged = Merge();
  EXPECT_FALSE(merged);
  EXPECT_EQ(Get("print.out"), "earlier");
  EXPECT_EQ(merged.text, "Failed to open ordprint.ctl.");
}

// A template that is no regular file (a FIFO without a writer, an endless
// device) fails to open like a missing one, at once.
TEST_F(PrintMergeTest, TemplateThatIsNoRegularFileFailsToOpen) {
  for (const auto& special : orderkit::testing::SpecialFiles()) {
    SCOPED_TRACE(special.what);
    ASSERT_TRUE(special.make("ordprint.ctl"));
    Put("print.out", "earlier");
    EXPECT_EQ(orderkit::testing::RunBounded([this] {
                const platform::Outcome merged = Merge();
                return !merged && merged.text == "Failed to open ordprint.ctl." ? 0 : 1;
              }),
              0)
        << "1: merged or another message, -1: hung or ran out of memory";
    EXPECT_EQ(Get("print.out"), "earlier");
    // Frees the name so that the next kind of special file can be made under it.
    orderkit::testing::RemoveSpecial("ordprint.ctl");
  }
}

TEST_F(PrintMergeTest, OutputThatCannotBeCreatedIsReported) {
  Put("ordprint.ctl", "x");
  const platform::Outcome merged =
      PrintMerge("TELVDLG.DAT", "ordprint.ctl", "no/such/dir/print.out");
  EXPECT_FALSE(merged);
  EXPECT_EQ(merged.text, "Failed to create no/such/dir/print.out.");
  EXPECT_EQ(merged.error, ENOENT);
}

// A full disk part-way through: the merge must not claim a whole form.
TEST_F(PrintMergeTest, WriteFailureIsReportedNotHidden) {
  std::string tmpl;
  // Each line merges to "line Ann" plus CRLF, 10 bytes, so the page needs 1000 bytes and hits the
  // 500-byte limit halfway. The 1900-byte template must be written before the limit is set.
  for (int i = 0; i < 100; ++i) tmpl += "line $(ORDER.201)\r\n";
  Put("ordprint.ctl", tmpl);
  // By default SIGXFSZ kills the process; ignored, the write past the limit fails with EFBIG
  // instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Only the soft limit is lowered, as an unprivileged process could not raise the hard one again.
  small.rlim_cur = 500;
  setrlimit(RLIMIT_FSIZE, &small);
  const platform::Outcome merged = Merge();
  // The limit goes back before the signal handler, so the default action is never active while
  // files are still limited.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(merged);
  EXPECT_EQ(merged.text, "Failed to create print.out.");
  EXPECT_EQ(merged.error, EFBIG);
}

TEST_F(PrintMergeTest, FieldValueAndMergeLineReadTheDataFile) {
  // FieldValue starts just after "$(" and cuts what it used, closing parenthesis included, off the
  // front of rest. Ann at -5 becomes two spaces and Ann.
  std::string rest = "ORDER.201,-5) tail";
  EXPECT_EQ(FieldValue(rest, "telvdlg.dat"), "  Ann");
  EXPECT_EQ(rest, " tail");
  std::string merged;
  MergeLine("$(ORDER.203)/$(ORDER.213)", merged, "TELVDLG.DAT");
  EXPECT_EQ(merged, "Smith/costs $(Product.Price)");
}

// The shipped template has 22 fields: the order is read once for all of
// them, and the page is the one the disk's data file gives.
TEST_F(PrintMergeTest, ReadsTheDataFileOncePerPrint) {
  const std::string tmpl = std::string(ORDERKIT_SOURCE_DIR) + "/demo/ordprint.ctl";
  std::filesystem::copy_file(tmpl, "ordprint.ctl");
  const std::string data = testing::DataFileText(testing::LongestOrder());
  Put("TELVDLG.DAT", data);
  ASSERT_TRUE(Merge());
  const std::string from_disk = Get("print.out");
  std::filesystem::remove("print.out");

  platform::MemoryFiles files;
  files.Put("ordprint.ctl", Get("ordprint.ctl"));
  files.Put("TELVDLG.DAT", data);
  ASSERT_TRUE(PrintMerge("telvdlg.dat", "ordprint.ctl", "print.out", files));
  // The log shows the stored name although the call asked for telvdlg.dat, and a second lookup of
  // the data file would add an entry.
  EXPECT_EQ(files.reads(), (std::vector<std::string>{"ordprint.ctl", "TELVDLG.DAT"}));
  ASSERT_NE(files.Find("print.out"), nullptr);
  EXPECT_EQ(files.Find("print.out")->bytes, from_disk);
  // Guards against two pages that are equal only because their fields are empty.
  EXPECT_NE(from_disk.find(testing::LongestOrder().begin()->second), std::string::npos);
}

// A data file that cannot be read prints as a missing one: empty fields.
TEST_F(PrintMergeTest, UnreadableDataFileGivesEmptyFields) {
  Put("ordprint.ctl", "[$(ORDER.201,5)]$(ORDER.203)");
  for (const int error : {EIO, EMFILE}) {
    platform::MemoryFiles files;
    files.Put("ordprint.ctl", Get("ordprint.ctl"));
    files.Put("TELVDLG.DAT", "[ORDER]\r\n201=Ann\r\n203=Smith\r\n");
    files.Fail(platform::MemoryFiles::kReads, error, "TELVDLG.DAT");
    ASSERT_TRUE(PrintMerge("TELVDLG.DAT", "ordprint.ctl", "print.out", files)) << error;
    ASSERT_NE(files.Find("print.out"), nullptr) << error;
    EXPECT_EQ(files.Find("print.out")->bytes, "[]\r\n") << error;
  }
}

// Files that fail: the output is told as not created and nothing of it is
// left; a template that cannot be read is told as not opened and the
// output is not touched.
TEST_F(PrintMergeTest, FailingFilesAreToldAndLeaveNoOutput) {
  struct Case {
    int error;
    std::string fails;  // the file the fault hits
    std::string message;
  } cases[] = {
      {ENOSPC, "print.out", "Failed to create print.out."},
      {EROFS, "print.out", "Failed to create print.out."},
      {EIO, "print.out", "Failed to create print.out."},
      {EMFILE, "print.out", "Failed to create print.out."},
      {EIO, "ordprint.ctl", "Failed to open ordprint.ctl."},
      {EMFILE, "ordprint.ctl", "Failed to open ordprint.ctl."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(std::strerror(c.error)) + " on " + c.fails);
    platform::MemoryFiles files;
    files.Put("ordprint.ctl", "Name: $(ORDER.201)");
    files.Put("TELVDLG.DAT", "[ORDER]\r\n201=Ann\r\n");
    // Reads and writes both fail, but only for the named file, so each case isolates one step of
    // the merge.
    files.Fail(platform::MemoryFiles::kReads | platform::MemoryFiles::kWrites, c.error, c.fails);
    const platform::Outcome merged = PrintMerge("TELVDLG.DAT", "ordprint.ctl", "print.out", files);
    EXPECT_FALSE(merged);
    EXPECT_EQ(merged.text, c.message);
    EXPECT_EQ(merged.error, c.error);
    // The exact list also rules out a partial page or a temporary file under another name.
    EXPECT_EQ(files.Names(), (std::vector<std::string>{"TELVDLG.DAT", "ordprint.ctl"}));
  }
}

}  // namespace
}  // namespace orderkit::printing
