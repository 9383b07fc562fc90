#include "forms/print_dialog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "forms/colors.h"
#include "forms/dialogs.h"
#include "forms/runtime/memory_screen.h"
#include "forms/runtime/runtime.h"
#include "support/recording_speaker.h"
#include "support/temp_dir.h"

namespace orderkit::forms {
namespace {

class PrintDialogTest : public orderkit::testing::TempDirTest {
 protected:
  void SetUp() override { TempDirTest::SetUp(); }
  void TearDown() override {
    if (dialogs.frmCmnDlg().Loaded()) dialogs.frmCmnDlg().Unload();
    TempDirTest::TearDown();
  }
  Control& C(const char* name, int16_t index = kNoIndex) {
    return dialogs.frmCmnDlg().Ctl(name, index);
  }
  struct Result {
    int16_t copies;
    int16_t cancelled;
    std::string target;
  };
  Result Show(int16_t copies = 1) {
    Result r{copies, 7, "unchanged"};
    dialogs.ShowPrintDialog(r.copies, 1, 3, r.cancelled, r.target);
    return r;
  }
  // Types a file name after choosing "File:" and presses Enter (OK).
  void EnterFile(const std::string& name, char mode = 'r') {
    rig.screen->PushKey(AltKey('f'));
    rig.screen->PushKey(AltKey(mode == 'r' ? 'r' : 'p'));
    rig.screen->PushCall([this] { C("txtPrintFile").SetFocus(); });
    rig.screen->PushText(name);
    rig.screen->PushKey(kKeyEnter);
  }
  // Notes the message box text when it is up and answers it.
  void AnswerMessage(std::string& text) {
    rig.screen->PushCall(
        [this, &text] { text = dialogs.MsgBoxYesNo().Ctl("Label1", 0).Caption(); });
    rig.screen->PushKey(kKeyEnter);
  }

  MemoryRig rig;
  orderkit::testing::RecordingSpeaker speaker;
  Dialogs dialogs{speaker};
};

TEST_F(PrintDialogTest, OpensTwoRowsAboveCentreOnLpt1WithTheCallersColours) {
  rig.screen->PushCall([this] {
    Form& f = dialogs.frmCmnDlg();
    EXPECT_EQ(f.Caption(), "Print");
    EXPECT_EQ(f.Width(), 62);
    EXPECT_EQ(f.Height(), 12);
    EXPECT_EQ(f.Left(), 9);
    EXPECT_EQ(f.Top(), 4);
    EXPECT_TRUE(C("pctFilePrint").Visible());
    EXPECT_EQ(C("pctFilePrint").GetBorderStyle(), BorderStyle::kNone);
    EXPECT_TRUE(C("cmdPrintOK").Default());
    EXPECT_TRUE(C("cmdPrintCancel").Cancel());
    EXPECT_TRUE(C("optPrintTarget", 0).HasFocus());
    EXPECT_EQ(C("optPrintTarget", 0).Value(), -1);
    EXPECT_FALSE(C("txtPrintFile").Enabled());
    EXPECT_FALSE(C("pctPrintAppend").Enabled());
    EXPECT_EQ(C("optPrintAppend", 1).Value(), -1);  // Replace
    EXPECT_EQ(C("txtPrintCopies").Text(), " 5");
    EXPECT_EQ(f.ForeColor(), 1);
    EXPECT_EQ(f.BackColor(), 3);
    for (const char* name : {"fraPrintTarget", "Label1", "txtPrintFile", "lblPrintAppend"}) {
      EXPECT_EQ(C(name).ForeColor(), 1) << name;
      EXPECT_EQ(C(name).BackColor(), 3) << name;
    }
    EXPECT_EQ(C("optPrintTarget", 2).BackColor(), 3);
    EXPECT_EQ(C("cmdPrintOK").BackColor(), 3);
  });
  rig.screen->PushKey(kKeyEsc);
  const Result r = Show(5);
  EXPECT_EQ(r.cancelled, -1);
  EXPECT_EQ(r.target, "unchanged");
  EXPECT_EQ(r.copies, 5);
  EXPECT_FALSE(dialogs.frmCmnDlg().Loaded());
}

TEST_F(PrintDialogTest, CancelButtonAndEscLeaveTheTargetAlone) {
  rig.screen->PushKey(AltKey('3'));
  rig.screen->PushCall([this] { C("cmdPrintCancel").Click(); });
  Result r = Show();
  EXPECT_EQ(r.cancelled, -1);
  EXPECT_EQ(r.target, "unchanged");
}

TEST_F(PrintDialogTest, PortChoices) {
  for (char port : {'1', '2', '3'}) {
    rig.screen->PushKey(AltKey(port));
    rig.screen->PushKey(kKeyEnter);
    const Result r = Show();
    EXPECT_EQ(r.cancelled, 0) << port;
    EXPECT_EQ(r.target, std::string("LPT") + port + ":") << port;
  }
}

// An access key leaves the focus on the option it chose. A file name typed
// right after "File:" was lost without a sign; now it goes into the name
// box, and what is typed on another option is refused with the beep.
TEST_F(PrintDialogTest, KeysTypedOnAnOptionAreNeverLostSilently) {
  struct Case {
    std::vector<int32_t> keys;  // then Enter
    std::string target;
    int alerts;
  };
  const int32_t f = AltKey('f'), p = AltKey('p');
  const Case cases[] = {
      {{f, 'o', 'r', 'd', '.', 't', 'x', 't'}, "ord.txt", 0},
      {{AltKey('2'), 'x'}, "LPT2:", 1},
      {{f, p, 'a', 'b', f, 'c'}, "c", 2},
      {{f, kKeySpace, '1'}, "1", 0},
  };
  // A script that went wrong ends: OK in a message box, Esc in the dialog.
  rig.screen->SetIdleHandler(
      [this] { rig.screen->PushKey(dialogs.MsgBoxYesNo().Visible() ? kKeyEnter : kKeyEsc); });
  for (const Case& c : cases) {
    const int before = speaker.alerts();
    for (const int32_t key : c.keys) rig.screen->PushKey(key);
    rig.screen->PushKey(kKeyEnter);
    const Result r = Show();
    EXPECT_EQ(r.target, c.target) << c.target;
    EXPECT_EQ(speaker.alerts() - before, c.alerts) << c.target;
  }
}

TEST_F(PrintDialogTest, FileNameAndAppendAreEnabledOnlyForFile) {
  std::vector<bool> enabled;
  auto note = [&] {
    enabled.push_back(C("txtPrintFile").Enabled());
    enabled.push_back(C("pctPrintAppend").Enabled());
  };
  rig.screen->PushKey(AltKey('f'));
  rig.screen->PushCall(note);
  rig.screen->PushKey(AltKey('2'));
  rig.screen->PushCall(note);
  rig.screen->PushKey(kKeyEsc);
  Show();
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, false, false}));
}

TEST_F(PrintDialogTest, FocusSelectsTheWholeText) {
  std::vector<int> sel;
  rig.screen->PushCall([this] { C("txtPrintCopies").SetFocus(); });
  rig.screen->PushCall([&] {
    sel = {C("txtPrintCopies").SelStart(), C("txtPrintCopies").SelLength()};
  });
  rig.screen->PushKey(kKeyEsc);
  Show(12);
  EXPECT_EQ(sel, (std::vector<int>{0, 3}));  // " 12"
}

TEST_F(PrintDialogTest, FileTargetsAppendAndReplace) {
  Put("out.txt", "old content");
  EnterFile("OUT.TXT", 'p');  // another case of the same file, Append
  Result r = Show();
  EXPECT_EQ(r.cancelled, 0);
  EXPECT_EQ(r.target, "OUT.TXT");  // as typed
  EXPECT_EQ(Get("out.txt"), "old content");
  EXPECT_FALSE(std::filesystem::exists("OUT.TXT"));  // no second file beside it

  EnterFile("out.txt", 'r');
  r = Show();
  EXPECT_EQ(r.cancelled, 0);
  EXPECT_EQ(r.target, "out.txt");
  EXPECT_FALSE(std::filesystem::exists("out.txt"));  // the printout replaces it

  // A new file is created private to its owner: the printout holds the card number.
  EnterFile("new.txt", 'p');
  r = Show();
  EXPECT_EQ(r.target, "new.txt");
  struct stat st {};
  ASSERT_EQ(::stat("new.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(PrintDialogTest, ReplaceNeverDeletesADevice) {
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  const int reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EnterFile("pipe", 'r');
  const Result r = Show();
  ::close(reader);
  EXPECT_EQ(r.cancelled, 0);
  EXPECT_EQ(r.target, "pipe");
  EXPECT_TRUE(std::filesystem::is_fifo("pipe"));
}

TEST_F(PrintDialogTest, UnusableFileNamesKeepTheDialogOpenWithTheNameSelected) {
  Put("afile", "x");
  std::filesystem::create_directory("adir");
  ASSERT_EQ(::mkfifo("noreader", 0600), 0);
  struct Case {
    std::string name;
    std::string message;
  };
  std::vector<Case> cases = {
      {"nodir/out.txt", "Path not found. Please enter another path for file output."},
      {"afile/out.txt", "Path not found. Please enter another path for file output."},
      {"adir", "Please enter a valid DOS file name."},
      {std::string(300, 'n'), "Please enter a valid DOS file name."},
      {"   ", "Please enter a valid DOS file name."},
      {"noreader", "Error  6.  No such device or address"},
  };
  if (::geteuid() != 0) {  // the superuser writes anywhere
    std::filesystem::create_directory("locked");
    std::filesystem::permissions(
        "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    cases.push_back({"locked/out.txt", "Error  13.  Permission denied"});
  }
  for (const auto& c : cases) {
    std::string message;
    std::vector<int> state;
    EnterFile(c.name);
    AnswerMessage(message);
    rig.screen->PushCall([&] {
      Control& box = C("txtPrintFile");
      state = {dialogs.frmCmnDlg().Visible(), box.HasFocus(), box.SelStart(), box.SelLength()};
    });
    rig.screen->PushKey(kKeyEsc);
    const Result r = Show();
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_EQ(state, (std::vector<int>{1, 1, 0, static_cast<int>(c.name.size())})) << c.name;
    EXPECT_EQ(r.cancelled, -1) << c.name;
    EXPECT_EQ(r.target, "unchanged") << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists("nodir"));
  EXPECT_EQ(Get("afile"), "x");
}

TEST_F(PrintDialogTest, TheProgramsOwnFilesAreRefused) {
  Put("TELVDLG.DAT", "[ORDER]\r\nName=A\r\n");
  Put("ordprint.ctl", "template");
  // The folder lock: a Replace that deleted it would let a second program in.
  Put("orderkit.lck", "");
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("../TELVDLG.DAT", "sub/link");
  for (const std::string name : {"print.out", "PRINT.OUT", "./telvdlg.dat", "sub/../ordprint.ctl",
                                 "sub/link", "TELVANE.INI", "comm.inp", "ORDERKIT.LCK"}) {
    std::string message;
    EnterFile(name, 'r');
    AnswerMessage(message);
    rig.screen->PushKey(kKeyEsc);
    const Result r = Show();
    EXPECT_EQ(message, "ORDERKIT uses this file.\rPlease enter another file name.") << name;
    EXPECT_EQ(r.cancelled, -1) << name;
  }
  EXPECT_EQ(Get("TELVDLG.DAT"), "[ORDER]\r\nName=A\r\n");
  EXPECT_EQ(Get("ordprint.ctl"), "template");
  EXPECT_FALSE(std::filesystem::exists("print.out"));
  EXPECT_FALSE(std::filesystem::exists("TELVANE.INI"));
  EXPECT_TRUE(std::filesystem::exists("orderkit.lck"));
  EXPECT_EQ(Get("orderkit.lck"), "");
}

TEST_F(PrintDialogTest, EmptyFileNameAsksForOne) {
  std::string message;
  EnterFile("");
  AnswerMessage(message);
  rig.screen->PushKey(kKeyEsc);
  const Result r = Show();
  EXPECT_EQ(message, "Please enter a filename to print to.");
  EXPECT_EQ(r.cancelled, -1);
}

TEST_F(PrintDialogTest, OpenFailureMessagesTable) {
  struct Case {
    int error;
    std::string message;
  };
  const std::vector<Case> cases = {
      {EINVAL, "Please enter a valid DOS file name."},
      {ENAMETOOLONG, "Please enter a valid DOS file name."},
      {EISDIR, "Please enter a valid DOS file name."},
      {ENOSPC, "Your disk is full. Can't print to a file."},
      {EDQUOT, "Your disk is full. Can't print to a file."},
      {ENOENT, "Path not found. Please enter another path for file output."},
      {ENOTDIR, "Path not found. Please enter another path for file output."},
      {EACCES, "Error  13.  Permission denied"},
      {EROFS, "Error  30.  Read-only file system"},
      {EIO, "Error  5.  Input/output error"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintFileOpenMessage(c.error), c.message) << c.error;
}

TEST_F(PrintDialogTest, CopiesTable) {
  struct Case {
    std::string text;
    int16_t copies;
  };
  const std::vector<Case> cases = {
      {"250", 99}, {"99", 99}, {"99.6", 99}, {"0", 1},  {"", 1},    {"2.5", 2},    {"3.5", 4},
      {" 7", 7},   {"1", 1},   {"0.9", 1},   {"-5", 1}, {"abc", 1}, {"12abc", 12}, {"1e3", 99},
  };
  for (const auto& c : cases) EXPECT_EQ(CopiesFromText(c.text), c.copies) << "'" << c.text << "'";
}

TEST_F(PrintDialogTest, CopiesComeBackClampedAndZeroShowsOne) {
  std::string shown;
  rig.screen->PushCall([&] { shown = C("txtPrintCopies").Text(); });
  rig.screen->PushCall([this] { C("txtPrintCopies").SetFocus(); });
  rig.screen->PushText("250");  // replaces the selected text
  rig.screen->PushKey(kKeyEnter);
  const Result r = Show(0);
  EXPECT_EQ(shown, "1");
  EXPECT_EQ(r.cancelled, 0);
  EXPECT_EQ(r.target, "LPT1:");
  EXPECT_EQ(r.copies, 99);
}

TEST_F(PrintDialogTest, OutOfMemoryTellsAndCancels) {
  std::string message;
  AnswerMessage(message);
  // A run time that cannot build the dialog fails its load.
  dialogs.frmCmnDlg().on_load = [](Form&) { throw std::bad_alloc(); };
  const Result r = Show(3);
  EXPECT_EQ(message, "Out of memory.  Can't load dialog.");
  EXPECT_EQ(r.cancelled, -1);
  EXPECT_EQ(r.copies, 3);
  EXPECT_EQ(r.target, "unchanged");
  EXPECT_FALSE(dialogs.frmCmnDlg().Loaded());
}

TEST_F(PrintDialogTest, EveryShowStartsFromTheDesign) {
  EnterFile("one.txt", 'p');
  Show();
  std::vector<std::string> seen;
  rig.screen->PushCall([&] {
    seen = {C("txtPrintFile").Text(), std::to_string(C("optPrintAppend", 1).Value())};
  });
  rig.screen->PushKey(kKeyEsc);
  Show();
  EXPECT_EQ(seen, (std::vector<std::string>{"", "-1"}));
}

}  // namespace
}  // namespace orderkit::forms
