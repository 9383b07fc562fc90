// print.out holds the whole order form, card number included. A process
// that plants print.out as a link in the gap between the delete and the
// create must not get the form written into the file the link names, nor
// change that file's mode; a link in place of print.out when it is printed
// is not read either.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "printing/print_merge.h"
#include "printing/print_order_form.h"
#include "printing_fixture.h"
#include "support/file_call_hooks.h"
#include "support/recording_speaker.h"
#include "support/temp_dir.h"

namespace orderkit::printing {
namespace {

using orderkit::testing::FileCallHooks;

constexpr char kVictim[] = "mine.txt";
constexpr char kVictimText[] = "the user's own file\n";

class PrintOutLinkTest : public orderkit::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Put("TELVDLG.DAT", "[ORDER]\r\n1213=4111 1111 1111 1111\r\n");
    Put("ordprint.ctl", "Card number: $(ORDER.1213)\r\n");
    Put(kVictim, kVictimText);
    ::chmod(kVictim, 0644);
  }
  orderkit::testing::ScopedFileCallHooks file_hooks_;

  // Plants print.out as a link to `target` after each of the first `times`
  // deletes of print.out.
  void PlantAfterDelete(const std::string& target, int times) {
    FileCallHooks::after_unlink = [target, times, planted = 0](const char* path) mutable {
      const char* base = std::strrchr(path, '/');
      base = base ? base + 1 : path;
      if (std::strcmp(base, "print.out") != 0 || planted >= times) return;
      ++planted;
      [[maybe_unused]] const int r = ::symlink(target.c_str(), path);
    };
  }

  void ExpectVictimUntouched() {
    EXPECT_EQ(Get(kVictim), kVictimText);
    struct stat st {};
    ASSERT_EQ(::stat(kVictim, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }

  forms::MemoryRig rig;
  orderkit::testing::RecordingSpeaker speaker;
  forms::Dialogs dialogs{speaker};
  PrinterSettings printers_;
  Printer printer{printers_};
  testing::BoxScript boxes{rig, dialogs};
};

TEST_F(PrintOutLinkTest, LinkPlantedOnceAfterTheDeleteIsDeletedAgain) {
  Put("print.out", "an earlier printout");
  PlantAfterDelete(kVictim, 1);
  ASSERT_TRUE(PrintMerge("TELVDLG.DAT", "ordprint.ctl", "print.out"));
  ExpectVictimUntouched();
  struct stat st {};
  ASSERT_EQ(::lstat("print.out", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Get("print.out"), "Card number: 4111 1111 1111 1111\r\n");
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PrintOutLinkTest, LinkThatKeepsComingBackFailsWithTheMessage) {
  struct Case {
    const char* what;
    std::string target;
  };
  const Case cases[] = {{"link to a file", kVictim}, {"dangling link", "made-by-the-link"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const orderkit::testing::ScopedFileCallHooks hooks;
    std::filesystem::remove("print.out");
    Put("print.out", "an earlier printout");
    PlantAfterDelete(c.target, 1000);
    const platform::Outcome merged = PrintMerge("TELVDLG.DAT", "ordprint.ctl", "print.out");
    EXPECT_FALSE(merged);
    EXPECT_EQ(merged.text, "Failed to create print.out.");
    ExpectVictimUntouched();
    EXPECT_FALSE(std::filesystem::exists("made-by-the-link"));
  }
}

TEST_F(PrintOutLinkTest, PrintingDoesNotReadALinkInPlaceOfTheMergedForm) {
  ASSERT_EQ(::symlink(kVictim, "print.out"), 0);
  printer.SetPrintTarget("copy.txt");
  boxes.Ok();
  testing::BoxScreen screen(dialogs);
  EXPECT_FALSE(PrintFile(testing::RigPlace(screen, printer, rig)));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Print failed... couldn't open file."});
  EXPECT_EQ(Get("copy.txt").find(kVictimText), std::string::npos);
}

}  // namespace
}  // namespace orderkit::printing
