// Printing on a disk that fails: print.out on files that fail (in memory),
// and a print file on a full or read-only disk (a real one). Each failure is told with
// the program's texts (the error number for the print file), a Retry after
// the disk has room again prints the whole form once, and print.out never
// stays behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "forms/colors.h"
#include "platform/memory_files.h"
#include "printing/print_order_form.h"
#include "printing_fixture.h"
#include "support/disk_fault_dir.h"
#include "support/recording_speaker.h"
#include "support/temp_dir.h"

namespace orderkit::printing {
namespace {

using orderkit::testing::DiskFault;
using orderkit::testing::FaultDir;

const char kCr = '\r';
// Width -6 sets "Ann" flush right in six columns, which gives the three extra blanks in kPrinted;
// the form feed there comes from the printing, not from the template.
const char kTemplate[] = "ORDER FORM\r\nName: $(ORDER.201,-6)|\r\n";
const char kPrinted[] = "ORDER FORM\r\nName:    Ann|\r\n\f";
// Ends a print whose merge failed, while kTryLater ends one that was cancelled at a printer error.
const std::string kUnableToPrint = "Unable to print at this time.";
const std::string kTryLater = std::string("Unable to print at this time.") + kCr + kCr +
                              "To try again later, please type" + kCr + kCr + "'ORDERKIT'" + kCr +
                              kCr + "at the DOS Prompt.";

std::string PrintedToFile(const std::string& shown_name) {
  return std::string("Your order form has been printed") + kCr + "to the file '" + shown_name +
         "'." + kCr + "Please print this file and fax or mail it" + kCr +
         "to the address shown on the printout.";
}

class PrintOnABadDisk : public orderkit::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    printer.SetPrintTarget("LPT1:");
  }
  static void PutOrderFiles(const std::string& dir) {
    std::ofstream(dir + "/TELVDLG.DAT", std::ios::binary) << "[ORDER]\r\n201=Ann\r\n";
    std::ofstream(dir + "/ordprint.ctl", std::ios::binary) << kTemplate;
  }
  PrintResult Print(const std::string& target) {
    screen.AnswerDialog(target);
    return PrintOrderForm(testing::RigPlace(screen, printer, rig), 7, 0);
  }
  forms::MemoryRig rig;
  orderkit::testing::RecordingSpeaker speaker;
  forms::Dialogs dialogs{speaker};
  PrinterSettings printers_;
  Printer printer{printers_};
  testing::BoxScript boxes{rig, dialogs};
  testing::BoxScreen screen{dialogs};
};

// print.out on files that fail: told, nothing printed, nothing left.
TEST_F(PrintOnABadDisk, PrintOutThatCannotBeWrittenIsTold) {
  for (const int error : {ENOSPC, EROFS, EIO, EMFILE}) {
    SCOPED_TRACE(std::strerror(error));
    platform::MemoryFiles files;
    files.Put("TELVDLG.DAT", "[ORDER]\r\n201=Ann\r\n");
    files.Put("ordprint.ctl", kTemplate);
    files.Fail(platform::MemoryFiles::kWrites, error, "print.out");
    testing::BoxScript script(rig, dialogs);
    script.Ok().Ok();
    screen.AnswerDialog(dir_.string() + "/order.txt");
    EXPECT_EQ(PrintOrderForm(testing::RigPlace(screen, printer, rig), 7, 0, files),
              PrintResult::kNotPrinted);
    EXPECT_EQ(script.Texts(),
              (std::vector<std::string>{"Failed to create print.out.", kUnableToPrint}));
    EXPECT_EQ(files.Find("print.out"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "print.out"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "order.txt")) << "a form cut short was printed";
  }
}

TEST_F(PrintOnABadDisk, FullDiskForThePrintFileOffersRetryWhichPrintsItOnce) {
  FaultDir disk;
  OK_NEED_FAULT_DIR(disk);
  std::filesystem::current_path(dir_);  // print.out on the good disk
  PutOrderFiles(dir_.string());
  disk.Fill();
  const std::string target = disk.path() + "/order.txt";
  const std::string error = " Printer error:  28";  // ENOSPC
  boxes.Answer(true, [&] { disk.Free(); }).Ok();
  EXPECT_EQ(Print(target), PrintResult::kPrinted);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{error, PrintedToFile(target)}));
  EXPECT_EQ(disk.Get("order.txt"), kPrinted);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "print.out"));
}

TEST_F(PrintOnABadDisk, ReadOnlyDiskForThePrintFileCancelledEndsTheProgram) {
  FaultDir disk;
  OK_NEED_FAULT_DIR(disk);
  std::filesystem::current_path(dir_);
  PutOrderFiles(dir_.string());
  ASSERT_TRUE(disk.SetReadOnly(true));
  const std::string target = disk.path() + "/order.txt";
  const std::string error = " Printer error:  30";  // EROFS
  boxes.Answer(true).Answer(false).Ok();            // Retry (still read-only), Cancel
  EXPECT_EQ(Print(target), PrintResult::kFailed);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{error, error, kTryLater}));
  EXPECT_FALSE(disk.Exists("order.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "print.out"));
}

// A print file whose folder is a regular file (ENOTDIR): told with its
// number; Cancel ends the program without a half print.
TEST_F(PrintOnABadDisk, PrintFileThroughARegularFileIsTold) {
  PutOrderFiles(dir_.string());
  Put("notes", "a file, not a folder");
  boxes.Answer(false).Ok();
  EXPECT_EQ(Print("notes/order.txt"), PrintResult::kFailed);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{" Printer error:  20", kTryLater}));
  EXPECT_EQ(Get("notes"), "a file, not a folder");
  EXPECT_FALSE(std::filesystem::exists("print.out"));
}

}  // namespace
}  // namespace orderkit::printing
