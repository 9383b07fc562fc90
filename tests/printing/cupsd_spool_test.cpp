// Printing through a real CUPS scheduler that the test starts on a private
// configuration and a private socket, with a raw queue whose device is a
// loopback listener of the test: what reaches the printer is what the file
// target holds, and the spooler's refusals reach the printer error box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "forms/dialogs.h"
#include "forms/runtime/memory_screen.h"
#include "printing/print_order_form.h"
#include "printing_fixture.h"
#include "support/cups_peers.h"
#include "support/recording_speaker.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace orderkit::printing {
namespace {

namespace fs = std::filesystem;
using orderkit::testing::WaitUntil;

constexpr char kCr = '\r';
// Three lines with PC line-drawing characters, as a raw printer gets them.
const char kTemplate[] =
    "\xDA\xC4\xC4 ORDER FORM \xC4\xC4\xBF\r\n\xB3 Name: $(ORDER.201,-6) \xB3\r\n"
    "\xC0\xC4 Total $(Product.Price) \xC4\xD9\r\n";

class CupsdSpoolTest : public orderkit::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // A missing peer is a failure that names its package, never a skip.
    ASSERT_EQ(orderkit::testing::MissingCupsPeer(), "");
    const char* server = std::getenv("CUPS_SERVER");
    old_server_ = server ? server : "";
    had_server_ = server != nullptr;
    ASSERT_GT(device_.port(), 0);
    ASSERT_NO_FATAL_FAILURE(cupsd_.Start(scheduler_dir_.path()));
    ASSERT_NO_FATAL_FAILURE(cupsd_.AddRawQueue("orderkit-raw", device_.port()));
    const std::string ini = "[Printers]\r\nLPT1=spool:orderkit-raw\r\nLPT2=spool:no-such-queue\r\n";
    Put("TELVANE.INI", ini);
    printers_ = ParseSettings(ini).printers;  // as the program reads them at start
    Put("TELVDLG.DAT", "[ORDER]\r\n201=Ann\r\n[Product]\r\nPrice=$49.95\r\n");
    Put("ordprint.ctl", kTemplate);
  }
  void TearDown() override {
    cupsd_.Stop();
    if (had_server_) {
      setenv("CUPS_SERVER", old_server_.c_str(), 1);
    } else {
      unsetenv("CUPS_SERVER");
    }
    TempDirTest::TearDown();
  }

  // Prints the order form to `target` with the real boxes; the waits for
  // the spooler run on the wall clock, as a real lp takes real time.
  bool Print(const std::string& target) {
    testing::BoxScreen screen(dialogs_);
    screen.AnswerDialog(target);
    return PrintOrderForm({screen, printer_, pump_, pump_.clock()}, 7, 0) == PrintResult::kPrinted;
  }

  orderkit::testing::TempDir scheduler_dir_{"orderkit-cupsd"};
  orderkit::testing::DeviceListener device_;
  orderkit::testing::Scheduler cupsd_;
  forms::MemoryRig rig_;
  orderkit::testing::RecordingSpeaker speaker_;
  forms::Dialogs dialogs_{speaker_};
  PrinterSettings printers_;
  Printer printer_{printers_};
  testing::BoxScript boxes_{rig_, dialogs_};
  testing::WallClockPump pump_;
  std::string old_server_;
  bool had_server_ = false;
};

// A spooled job is queued, not yet printed: the box names it as the
// scheduler does.
std::string PrintedToQueue(const std::string& job_id) {
  return std::string("Your order form has been printed.") + kCr + "Queued as " + job_id + "." +
         kCr + "Please fax or mail it to the address" + kCr + "shown on the printout.";
}

TEST_F(CupsdSpoolTest, RawQueueGetsTheFileTargetsBytesExactlyUnderTheProgramsTitle) {
  boxes_.Ok();  // the closing box
  ASSERT_TRUE(Print("order.txt"));
  const std::string file = Get("order.txt");
  ASSERT_NE(file.find("\xB3 Name:    Ann \xB3"), std::string::npos) << file;

  boxes_.Ok().Ok();  // the ready question, the closing box
  ASSERT_TRUE(Print("LPT1:"));
  EXPECT_EQ(boxes_.Texts().back(), PrintedToQueue("orderkit-raw-1"));
  EXPECT_TRUE(WaitUntil([&] { return device_.Received().size() >= file.size(); }, 20000))
      << device_.Received().size() << " of " << file.size() << " bytes";
  EXPECT_EQ(device_.Received(), file);
  // The scheduler writes its job record on its own time, sometimes after
  // the device had the bytes (seen under TSan): wait for it as for them.
  std::string record;
  EXPECT_TRUE(WaitUntil(
      [&] {
        record = cupsd_.JobRecord(1);
        return record.find("application/vnd.cups-raw") != std::string::npos;
      },
      20000));
  EXPECT_NE(record.find("ORDERKIT order form"), std::string::npos) << record;
  EXPECT_NE(record.find("application/vnd.cups-raw"), std::string::npos) << record;

  boxes_.Ok().Ok();  // each job is named by its own number
  ASSERT_TRUE(Print("LPT1:"));
  EXPECT_EQ(boxes_.Texts().back(), PrintedToQueue("orderkit-raw-2"));
}

TEST_F(CupsdSpoolTest, UnknownQueueAndStoppedSchedulerGiveTheirReasonsInTheBox) {
  boxes_.Ok().Answer(false).Ok();  // ready, Cancel in the printer error, try later
  EXPECT_FALSE(Print("LPT2:"));
  ASSERT_GE(boxes_.Texts().size(), 2u);
  EXPECT_EQ(boxes_.Texts()[1], std::string(" Printer error:  5") + kCr +
                                   "lp: Error - The printer or class does not exist.");

  cupsd_.Stop();
  boxes_.Ok().Answer(false).Ok();
  EXPECT_FALSE(Print("LPT1:"));
  ASSERT_GE(boxes_.Texts().size(), 5u);
  EXPECT_EQ(boxes_.Texts()[4], std::string(" Printer error:  5") + kCr +
                                   "lp: the print scheduler (CUPS) is not running");
  EXPECT_EQ(device_.Received(), "");
}

}  // namespace
}  // namespace orderkit::printing
