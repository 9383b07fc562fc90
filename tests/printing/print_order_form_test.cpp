#include "printing/print_order_form.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "forms/colors.h"
#include "forms/runtime/form.h"
#include "printing_fixture.h"
#include "support/recording_speaker.h"
#include "support/temp_dir.h"

namespace orderkit::printing {
namespace {

const char kCr = '\r';
const std::string kUnableToPrint = "Unable to print at this time.";
const std::string kTryLater = std::string("Unable to print at this time.") + kCr + kCr +
                              "To try again later, please type" + kCr + kCr + "'ORDERKIT'" + kCr +
                              kCr + "at the DOS Prompt.";
const std::string kReady = "Ready your printer and click OK.";
const std::string kPrintedToPort = std::string("Your order form has been printed.") + kCr +
                                   "Please fax or mail it to the address" + kCr +
                                   "shown on the printout.";
std::string PrintedToFile(const std::string& shown_name) {
  return std::string("Your order form has been printed") + kCr + "to the file '" + shown_name +
         "'." + kCr + "Please print this file and fax or mail it" + kCr +
         "to the address shown on the printout.";
}

// Three template lines and what they print as.
const char kTemplate[] = "ORDER FORM\r\nName: $(ORDER.201,-6)|\r\nTotal $(Product.Price)\r\n";
const char kPrinted[] = "ORDER FORM\r\nName:    Ann|\r\nTotal $49.95\r\n\f";

class PrintOrderFormTest : public orderkit::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Put("TELVANE.INI", "[Printers]\r\nLPT1=/dev/full\r\nLPT2=" + (dir_ / "lpt2").string() +
                           "\r\nLPT3=spool:office\r\n");
    Put("lpt2", "");
    Put("TELVDLG.DAT", "[ORDER]\r\n201=Ann\r\n[Product]\r\nPrice=$49.95\r\n");
    Put("ordprint.ctl", kTemplate);
    printer.SetPrintTarget("LPT1:");
  }
  // The printers are read from TELVANE.INI at start: a test that writes the
  // file gives the printer what such a start would have read.
  void Put(const std::string& name, const std::string& bytes) {
    TempDirTest::Put(name, bytes);
    if (name == "TELVANE.INI") printers_ = ParseSettings(bytes).printers;
  }
  void TearDown() override {
    // The dialog always starts on one copy.
    for (const testing::BoxScreen::DialogShown& d : screen.dialogs_shown())
      EXPECT_EQ(d.copies_in, 1);
    if (limited_) Unlimit();
    if (!old_path_.empty()) setenv("PATH", old_path_.c_str(), 1);
    TempDirTest::TearDown();
  }

  // Prints with the dialog answering `target`, or cancelled when it is
  // empty, in the rig's dialog colours.
  PrintResult Print(const std::string& target, int16_t copies_entered = 1) {
    screen.AnswerDialog(target, copies_entered);
    return PrintOrderForm(testing::RigPlace(screen, printer, rig));
  }
  PrintResult PrintOrderForm(const PrintPlace& place) {
    const forms::ScreenSettings& colours = rig.runtime->screen_settings();
    return printing::PrintOrderForm(place, static_cast<int16_t>(colours.dialog_fore),
                                    static_cast<int16_t>(colours.dialog_back));
  }

  // The same for a stub spooler, a real process that takes real time: the
  // wait for it runs on the wall clock, as a manual clock would see it time
  // out at once.
  PrintResult PrintRealTime(const std::string& target) {
    screen.AnswerDialog(target);
    return PrintOrderForm({screen, printer, wall_pump_, wall_pump_.clock()});
  }

  // Files may grow to `bytes` from here on; writes past it fail with EFBIG.
  void LimitFileSize(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit small = old_limit_;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
    limited_ = true;
  }
  void Unlimit() {
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
    limited_ = false;
  }

  // A stand-in spooler first on PATH: it saves the job it reads into
  // "spooled" and exits with the status held in "lp.status" (0 if none),
  // saying why on its standard error.
  void InstallStubSpooler() {
    std::filesystem::create_directory("bin");
    Put("bin/lp",
        "#!/bin/sh\ndir=$(dirname \"$0\")/..\ncat >> \"$dir/spooled\"\n"
        "printf '%s\\n' \"$@\" > \"$dir/lp.args\"\n"
        "[ -f \"$dir/lp.status\" ] || exit 0\n"
        "echo 'lp: Error - The printer or class does not exist.' >&2\n"
        "exit $(cat \"$dir/lp.status\")\n");
    std::filesystem::permissions("bin/lp", std::filesystem::perms::owner_all);
    Put("bin/lpstat", "#!/bin/sh\necho scheduler is running\n");
    std::filesystem::permissions("bin/lpstat", std::filesystem::perms::owner_all);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
  }

  forms::MemoryRig rig;
  orderkit::testing::RecordingSpeaker speaker;
  forms::Dialogs dialogs{speaker};
  PrinterSettings printers_;
  Printer printer{printers_};
  testing::BoxScript boxes{rig, dialogs};
  testing::BoxScreen screen{dialogs};
  testing::WallClockPump wall_pump_;
  bool limited_ = false;
  rlimit old_limit_{};
  void (*old_handler_)(int) = SIG_DFL;
  std::string old_path_;
};

TEST_F(PrintOrderFormTest, FileTargetGetsEveryLineAndAFormFeedWithoutReadyQuestion) {
  forms::ScreenSettings scheme = rig.runtime->screen_settings();
  scheme.dialog_fore = 14;
  scheme.dialog_back = 1;
  rig.runtime->SetScreenSettings(scheme);
  Put("order.txt", "kept\r\n");
  boxes.Ok();
  EXPECT_EQ(Print("order.txt", /*copies_entered=*/3), PrintResult::kPrinted);
  EXPECT_EQ(Get("order.txt"), std::string("kept\r\n") + kPrinted);  // appended, one copy
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{PrintedToFile("order.txt")});
  EXPECT_EQ(printer.PrintTarget(), "order.txt");
  ASSERT_EQ(screen.dialogs_shown().size(), 1u);
  EXPECT_EQ(screen.dialogs_shown()[0].text_colour, 14);
  EXPECT_EQ(screen.dialogs_shown()[0].back_colour, 1);
  EXPECT_FALSE(std::filesystem::exists("print.out"));
}

// File names differ by case here: the closing text names the file that was
// written, as it was typed, never a capitalised name of another file. (A
// name that matches an existing file but for case is that file.)
TEST_F(PrintOrderFormTest, ClosingTextShowsTheFileNameAsTypedAndWritten) {
  std::filesystem::create_directories("home/ann");
  const std::string ann = (dir_ / "home/ann/").string();
  const std::pair<std::string, std::string> typed_and_written[] = {
      {"home/ann/order.txt", "home/ann/order.txt"},
      {ann + "Order.TXT", ann + "order.txt"},
      {"c:\\order.txt", "c:\\order.txt"},
  };
  for (const auto& [typed, written] : typed_and_written) {
    boxes.Ok();
    EXPECT_EQ(Print(typed), PrintResult::kPrinted) << typed;
    EXPECT_EQ(boxes.Texts().back(), PrintedToFile(written));
  }
  EXPECT_EQ(Get("home/ann/order.txt"), std::string(kPrinted) + kPrinted);
  EXPECT_EQ(Get("c:\\order.txt"), kPrinted);
  const auto entries = [](const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
  };
  EXPECT_EQ(entries("home/ann"), 1u) << "a file of another name was written";
  EXPECT_FALSE(std::filesystem::exists("C:\\ORDER.TXT"));
}

TEST_F(PrintOrderFormTest, PortAsksReadyFirstThenPrintsFromTheStart) {
  Put("lpt2", "an earlier job");
  boxes.Ok().Ok();
  EXPECT_EQ(Print("LPT2:"), PrintResult::kPrinted);
  ASSERT_EQ(boxes.shown().size(), 2u);
  const testing::Box& ready = boxes.shown()[0];
  EXPECT_EQ(ready.text, kReady);
  EXPECT_EQ(ready.first, "OK");
  EXPECT_EQ(ready.second, "Cancel");
  EXPECT_TRUE(ready.two_buttons);
  EXPECT_EQ(ready.title, "Ostrel Virus Scan");
  EXPECT_EQ(boxes.shown()[1].text, kPrintedToPort);
  EXPECT_EQ(Get("lpt2"), kPrinted);
  EXPECT_FALSE(std::filesystem::exists("print.out"));
}

TEST_F(PrintOrderFormTest, CancelledDialogDoesNothing) {
  EXPECT_EQ(Print(""), PrintResult::kNotPrinted);
  EXPECT_EQ(screen.dialogs_shown().size(), 1u);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_EQ(printer.PrintTarget(), "LPT1:");
  EXPECT_FALSE(std::filesystem::exists("print.out"));
}

TEST_F(PrintOrderFormTest, FailedMergeSaysSoAndReturnsToTheCaller) {
  std::filesystem::remove("ordprint.ctl");
  Put("print.out", "left from before");
  boxes.Ok().Ok();
  EXPECT_EQ(Print("order.txt"), PrintResult::kNotPrinted);
  EXPECT_EQ(boxes.Texts(),
            (std::vector<std::string>{"Failed to open ordprint.ctl.", kUnableToPrint}));
  // The merge's failure is the plain one-button message.
  EXPECT_FALSE(boxes.shown()[0].two_buttons);
  EXPECT_EQ(boxes.shown()[0].title, "Ostrel Virus Scan");
  EXPECT_FALSE(std::filesystem::exists("print.out"));
}

TEST_F(PrintOrderFormTest, CancelAtReadyEndsTheProgramWithoutPrintOut) {
  boxes.Answer(false).Ok();
  EXPECT_EQ(Print("LPT2:"), PrintResult::kFailed);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kReady, kTryLater}));
  EXPECT_FALSE(std::filesystem::exists("print.out"));
  EXPECT_EQ(Get("lpt2"), "");
}

TEST_F(PrintOrderFormTest, UnreadablePrintOutEndsTheProgram) {
  // print.out goes away while the ready question is up.
  boxes.Answer(true, [] { std::filesystem::remove("print.out"); }).Ok().Ok();
  EXPECT_EQ(Print("LPT2:"), PrintResult::kFailed);
  EXPECT_EQ(boxes.Texts(),
            (std::vector<std::string>{kReady, "Print failed... couldn't open file.", kTryLater}));
}

TEST_F(PrintOrderFormTest, FullPrinterAsksRetryOrCancelWithTheErrorNumber) {
  boxes.Ok().Answer(true).Answer(false).Ok();
  EXPECT_EQ(Print("LPT1:"), PrintResult::kFailed);  // LPT1 is /dev/full
  const std::string error = " Printer error:  28";  // ENOSPC
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kReady, error, error, kTryLater}));
  const testing::Box& box = boxes.shown()[1];
  EXPECT_EQ(box.first, "&Retry");
  EXPECT_EQ(box.second, "&Cancel");
  EXPECT_TRUE(box.two_buttons);
  EXPECT_EQ(box.title, "Ostrel Virus Scan");
  EXPECT_FALSE(std::filesystem::exists("print.out"));
}

// The printer takes two lines and part of the third, then fails. After
// Retry the rest of the third line is written and printing goes on: no line
// is lost or printed twice.
TEST_F(PrintOrderFormTest, RetryRepeatsOnlyTheFailedWrite) {
  const std::string before(64, '.');  // print.out, written first, must still fit
  Put("order.txt", before);
  const size_t two_lines_and_a_bit = std::string("ORDER FORM\r\nName:    Ann|\r\nTo").size();
  screen.AfterDialog([&] { LimitFileSize(before.size() + two_lines_and_a_bit); });
  boxes.Answer(true, [&] { Unlimit(); }).Ok();
  EXPECT_EQ(Print("order.txt"), PrintResult::kPrinted);
  EXPECT_EQ(boxes.Texts(),
            (std::vector<std::string>{" Printer error:  27", PrintedToFile("order.txt")}));
  EXPECT_EQ(Get("order.txt"), before + kPrinted);
}

// A printer that takes nothing: after the time-out, counted on the program's
// clock while events run, the user may Retry once it is back.
TEST_F(PrintOrderFormTest, StalledPrinterTimesOutAndRetryPrintsOnce) {
  ASSERT_EQ(mkfifo("lpt-fifo", 0600), 0);
  Put("TELVANE.INI", "[Printers]\r\nLPT2=" + (dir_ / "lpt-fifo").string() + "\r\n");
  const int reader = open("lpt-fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int filler = open("lpt-fifo", O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  std::string earlier;
  for (const std::string block(4096, '#'); write(filler, block.data(), block.size()) > 0;)
    earlier += block;  // the printer's buffer is full
  close(filler);
  std::string received;
  auto drain = [&] {
    char buf[65536];
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) received.append(buf, n);
  };
  const int64_t start = rig.clock.MonotonicMs();
  int64_t waited = -1;
  boxes.Ok()
      .Answer(true,
              [&] {
                waited = rig.clock.MonotonicMs() - start;
                drain();
              })
      .Ok();
  EXPECT_EQ(Print("LPT2:"), PrintResult::kPrinted);
  drain();
  close(reader);
  EXPECT_EQ(boxes.Texts(),
            (std::vector<std::string>{kReady, " Printer error:  110", kPrintedToPort}));
  EXPECT_GE(waited, 10000);
  EXPECT_EQ(received, earlier + kPrinted);
}

TEST_F(PrintOrderFormTest, SpoolerGetsTheJobAndARefusalCanBeRetried) {
  InstallStubSpooler();
  Put("lp.status", "1");
  boxes.Ok()
      .Answer(true, [] { std::filesystem::remove("lp.status"); })  // " Printer error:  5"
      .Ok();
  EXPECT_EQ(PrintRealTime("LPT3:"), PrintResult::kPrinted);
  EXPECT_EQ(boxes.Texts(),
            (std::vector<std::string>{kReady,
                                      std::string(" Printer error:  5") + kCr +
                                          "lp: Error - The printer or class does not exist.",
                                      kPrintedToPort}));
  // The refused job reached the stub once; the retry sent the whole job again.
  EXPECT_EQ(Get("spooled"), std::string(kPrinted) + kPrinted);
  // Raw, so no filter of the spooler changes the PC characters, and titled.
  EXPECT_EQ(Get("lp.args"), "-d\noffice\n-t\nORDERKIT order form\n-o\nraw\n");
}

// An lp that never finishes: the wait ends after the printer's time-out on
// the program's clock, in its event loop, with the printer error box and
// the reason; lp is ended, not left behind.
TEST_F(PrintOrderFormTest, HangingSpoolerTimesOutOnTheProgramClockAndIsEnded) {
  InstallStubSpooler();
  Put("bin/lp", "#!/bin/sh\nexec sleep 60\n");
  int64_t waited = -1;
  const int64_t start = rig.clock.MonotonicMs();
  boxes.Ok()
      .Answer(false, [&] { waited = rig.clock.MonotonicMs() - start; })  // Cancel
      .Ok();
  EXPECT_EQ(Print("LPT3:"), PrintResult::kFailed);
  EXPECT_EQ(boxes.Texts(),
            (std::vector<std::string>{kReady,
                                      std::string(" Printer error:  110") + kCr +
                                          "The print spooler did not answer within 10 seconds",
                                      kTryLater}));
  EXPECT_EQ(waited, platform::kDefaultDeviceTimeoutMs);
  // lp was ended and collected: no child is left, running or not.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(PrintOrderFormTest, CancelledSpoolJobIsNotPrintedLater) {
  InstallStubSpooler();
  Put("lp.status", "1");
  boxes.Ok().Answer(false).Ok();
  EXPECT_EQ(PrintRealTime("LPT3:"), PrintResult::kFailed);
  std::filesystem::remove("lp.status");
  std::filesystem::remove("spooled");
  printer.SetPrintTarget("LPT1:");  // ends the output of the old target
  EXPECT_FALSE(std::filesystem::exists("spooled"));
}

// With the real print dialog: Append keeps what the file holds, Replace
// starts it anew.
TEST_F(PrintOrderFormTest, DialogChoosesAppendOrReplace) {
  for (const bool append : {true, false}) {
    Put("Out.Txt", "old\r\n");
    boxes.SetOtherFormHandler([&](forms::Form& f) {
      ASSERT_EQ(&f, &dialogs.frmCmnDlg());
      rig.screen->PushCall([&f, append] {
        f.Ctl("optPrintTarget", 3).Click();
        f.Ctl("txtPrintFile").SetText("Out.Txt");
        f.Ctl("optPrintAppend", append ? 0 : 1).Click();
        f.Ctl("txtPrintCopies").SetText("3");
        f.Ctl("cmdPrintOK").Click();
      });
    });
    boxes.Ok();
    screen.UseRealDialog();
    EXPECT_EQ(PrintOrderForm(testing::RigPlace(screen, printer, rig)), PrintResult::kPrinted)
        << append;
    EXPECT_EQ(Get("Out.Txt"), (append ? std::string("old\r\n") : std::string()) + kPrinted)
        << (append ? "append" : "replace");
    EXPECT_EQ(printer.PrintTarget(), "Out.Txt");
  }
}

}  // namespace
}  // namespace orderkit::printing
