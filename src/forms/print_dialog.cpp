#include "forms/print_dialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>

#include "base/numbers.h"
#include "base/program_files.h"
#include "base/text.h"
#include "forms/colors.h"
#include "forms/dialogs.h"
#include "forms/runtime/runtime.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace orderkit::forms {

namespace {

constexpr int kDialogColumns = 62;
constexpr int kDialogRows = 12;
constexpr char kOkFlag[] = "FALSE";  // the tag of cmdPrintCancel after OK
// A file of the program's own chosen as the print file.
constexpr char kOwnFileMessage[] = "ORDERKIT uses this file.\rPlease enter another file name.";

void SelectAll(Control& box) {
  box.SetSelStart(0);
  box.SetSelLength(static_cast<int>(box.Text().size()));
}

// Proves that the file can be written without touching its content: opened
// for appending, created (private to its owner: the printout holds the card
// number) when missing. Returns 0 or the error number.
int CheckPrintFile(const std::string& name) {
  // DOS refused names of blanks only; here they would silently create one.
  if (name.find('\0') != std::string::npos || AllBlank(name)) return EINVAL;
  const std::string path = platform::ResolvePath(name);
  // Non-blocking so that a FIFO without a reader fails instead of hanging.
  const platform::UniqueFd fd(::open(
      path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
  return fd.Valid() ? 0 : errno;
}

// The program's own files in the current directory. Printing into one would
// append the printout to itself (print.out), delete or garble the order,
// the settings or the template the printout is made from, or delete the
// folder lock and so let a second program into the folder.
bool IsProgramFile(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(fs::absolute(platform::ResolvePath(name), ec), ec);
  if (ec) return false;
  for (const char* own : kProgramFiles) {
    const fs::path path = fs::weakly_canonical(fs::absolute(platform::ResolvePath(own), ec), ec);
    if (ec) continue;
    if (EqualNoCase(target.string(), path.string()) || fs::equivalent(target, path, ec)) {
      return true;
    }
  }
  return false;
}

// Replace deletes the file so that the appended printout stands alone; a
// device or FIFO named as the file is written to, never deleted.
void DeleteForReplace(const std::string& name) {
  struct stat st {};
  const std::string path = platform::ResolvePath(name);
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    static_cast<void>(platform::RemoveFile(name));  // the append then makes it anew
  }
}

void OkPressed(Form& f, Dialogs& dialogs) {
  std::string target;
  for (int16_t i = 0; i < 3; ++i) {
    if (f.Ctl("optPrintTarget", i).Value()) target = "LPT" + std::to_string(i + 1) + ":";
  }
  if (target.empty()) {
    Control& file_box = f.Ctl("txtPrintFile");
    const std::string name = file_box.Text();
    std::string message;
    if (name.empty()) {
      message = "Please enter a filename to print to.";
    } else if (IsProgramFile(name)) {
      message = kOwnFileMessage;
    } else if (const int err = CheckPrintFile(name); err != 0) {
      message = PrintFileOpenMessage(err);
    }
    if (!message.empty()) {
      dialogs.MessageBox(message);
      file_box.SetFocus();
      SelectAll(file_box);
      return;
    }
    target = name;
    if (f.Ctl("optPrintAppend", 1).Value()) DeleteForReplace(name);
  }
  f.SetTag(target);  // the modal form's answer
  f.Ctl("cmdPrintCancel").SetTag(kOkFlag);
  f.Hide();
}

void DesignDialog(Form& f, Dialogs& dialogs) {
  f.Move(f.Left(), f.Top(), kDialogColumns, kDialogRows);
  f.SetCaption("Common Dialog");

  Control& pct = f.Add(ControlKind::kPictureBox, "pctFilePrint", kNoIndex, 0, 0, 10, 60);
  pct.SetVisible(false);
  Control& frame = f.Add(ControlKind::kFrame, "fraPrintTarget", kNoIndex, 1, 1, 8, 43, "", 1, &pct);
  f.Add(ControlKind::kLabel, "Label1", kNoIndex, 1, 2, 1, 14, " Print Target ", -1, &pct);
  static const char* const kTargets[] = {"LPT&1", "LPT&2", "LPT&3", "&File:"};
  for (int16_t i = 0; i < 4; ++i) {
    f.Add(ControlKind::kOptionButton, "optPrintTarget", i, i, 1, 1, 9, kTargets[i], 2 + i, &frame);
  }
  f.Ctl("optPrintTarget", 3).SetValue(-1);
  Control& file_box =
      f.Add(ControlKind::kTextBox, "txtPrintFile", kNoIndex, 3, 11, 1, 29, "", 6, &frame);
  file_box.SetEnabled(false);
  Control& append =
      f.Add(ControlKind::kPictureBox, "pctPrintAppend", kNoIndex, 5, 0, 1, 41, "", -1, &frame);
  append.SetBorderStyle(BorderStyle::kNone).SetEnabled(false);
  f.Add(ControlKind::kLabel, "lblPrintAppend", kNoIndex, 0, 0, 1, 17, " If file exists:", -1,
        &append);
  f.Add(ControlKind::kOptionButton, "optPrintAppend", 0, 0, 17, 1, 12, "A&ppend", 9, &append);
  f.Add(ControlKind::kOptionButton, "optPrintAppend", 1, 0, 29, 1, 12, "&Replace", 10, &append)
      .SetValue(-1);
  Control& ok =
      f.Add(ControlKind::kCommandButton, "cmdPrintOK", kNoIndex, 1, 46, 3, 13, "&OK", 11, &pct);
  Control& cancel = f.Add(ControlKind::kCommandButton, "cmdPrintCancel", kNoIndex, 4, 46, 3, 13,
                          "&Cancel", 12, &pct);
  f.Add(ControlKind::kLabel, "lblPrintCopies", kNoIndex, 8, 46, 1, 7, "&Copies:", -1, &pct);
  Control& copies =
      f.Add(ControlKind::kTextBox, "txtPrintCopies", kNoIndex, 8, 54, 1, 5, "", 14, &pct);

  // Handlers after the design values, so the design selection runs none.
  for (int16_t i = 0; i < 4; ++i) {
    f.Ctl("optPrintTarget", i).on_click = [&f](Control& option) {
      const bool file = option.Index() == 3;
      f.Ctl("txtPrintFile").SetEnabled(file);
      f.Ctl("pctPrintAppend").SetEnabled(file);
    };
  }
  // Access keys and clicks leave the focus on the option chosen; what is
  // typed there next is never lost without a sign: on "File:" it starts
  // the file name, on any other option it is refused with the beep.
  const auto typed_on_option = [&f, &dialogs](Control& option, int16_t& key) {
    if (key <= ' ' || key == 127 || key > 255) return;  // Space chooses, Enter presses OK
    Control& name = f.Ctl("txtPrintFile");
    const int16_t typed = key;
    key = 0;
    if (option.Name() == "optPrintTarget" && option.Index() == 3 && name.Enabled()) {
      name.SetFocus();
      f.HandleKey(typed);
    } else {
      dialogs.AlertBeep();
    }
  };
  for (Control* option : f.Array("optPrintTarget")) option->on_key_press = typed_on_option;
  for (Control* option : f.Array("optPrintAppend")) option->on_key_press = typed_on_option;
  file_box.on_got_focus = SelectAll;
  copies.on_got_focus = SelectAll;
  cancel.on_click = [&f](Control&) { f.Hide(); };
  ok.on_click = [&f, &dialogs](Control&) { OkPressed(f, dialogs); };
}

void ColourDialog(Form& f, int text_colour, int back_colour) {
  f.SetForeColor(text_colour).SetBackColor(back_colour);
  std::vector<Control*> painted = {&f.Ctl("pctFilePrint"),   &f.Ctl("lblPrintCopies"),
                                   &f.Ctl("txtPrintCopies"), &f.Ctl("txtPrintFile"),
                                   &f.Ctl("fraPrintTarget"), &f.Ctl("Label1"),
                                   &f.Ctl("lblPrintAppend")};
  for (Control* option : f.Array("optPrintTarget")) painted.push_back(option);
  for (Control* option : f.Array("optPrintAppend")) painted.push_back(option);
  for (Control* c : painted) c->SetForeColor(text_colour).SetBackColor(back_colour);
  f.Ctl("cmdPrintOK").SetBackColor(back_colour);
  f.Ctl("cmdPrintCancel").SetBackColor(back_colour);
}

}  // namespace

void PrepareFrmCmnDlg(Form& form, Dialogs& dialogs) {
  form.design = [&dialogs](Form& f) { DesignDialog(f, dialogs); };
  form.on_load = [](Form& loaded) { ApplyColors(loaded); };
}

int16_t CopiesFromText(const std::string& text) {
  const double v = LeadingNumber(text);
  if (v > 99) return 99;
  if (v >= 1) return static_cast<int16_t>(RoundHalfEven(v));
  return 1;
}

std::string PrintFileOpenMessage(int error_number) {
  switch (error_number) {
    case EINVAL:
    case ENAMETOOLONG:
    case EISDIR:
    case EILSEQ:
      return "Please enter a valid DOS file name.";
    case ENOSPC:
    case EDQUOT:
      return "Your disk is full. Can't print to a file.";
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return "Path not found. Please enter another path for file output.";
    default:
      return "Error " + FormatNumber(error_number) + ".  " + std::strerror(error_number);
  }
}

void Dialogs::ShowPrintDialog(int16_t& copies, int16_t text_colour, int16_t back_colour,
                              int16_t& cancelled, std::string& print_target) {
  Form& f = frm_cmn_dlg_;
  try {
    f.Load();
    f.SetCaption("Print");
    f.Ctl("txtPrintCopies").SetText(copies != 0 ? FormatNumber(copies) : std::string("1"));

    f.Ctl("cmdPrintOK").SetDefault(true);
    f.Ctl("cmdPrintCancel").SetCancel(true);
    f.Ctl("pctFilePrint").SetBorderStyle(BorderStyle::kNone).SetVisible(true);

    // Two rows above the middle, and there again after the screen changes.
    f.Move(f.Left(), f.Top(), kDialogColumns, kDialogRows);
    f.CenterOnScreen(Centring::kTruncated, -2);
    ColourDialog(f, text_colour, back_colour);

    // The focus goes to LPT1, and so does the choice: a dialog opened on
    // "File:" with its name box disabled could not take a name.
    Control& lpt1 = f.Ctl("optPrintTarget", 0);
    if (!lpt1.Value()) lpt1.SetValue(-1);
    lpt1.SetFocus();
    f.ShowModal();

    Control& cancel = f.Ctl("cmdPrintCancel");
    if (cancel.Tag() != kOkFlag) {
      cancelled = -1;
    } else {
      cancelled = 0;
      copies = CopiesFromText(f.Ctl("txtPrintCopies").Text());
      print_target = f.Tag();
      cancel.SetTag("");
    }
    f.Unload();
  } catch (const std::bad_alloc&) {
    if (f.Loaded()) f.Unload();
    MessageBox("Out of memory.  Can't load dialog.");
    cancelled = -1;
  } catch (const std::exception& e) {
    if (f.Loaded()) f.Unload();
    std::cerr << "print dialog: " << e.what() << "\n";
    cancelled = -1;
  }
}

}  // namespace orderkit::forms
