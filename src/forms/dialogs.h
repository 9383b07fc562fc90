#pragma once
// The program's dialogs: the two message boxes (forms MsgBoxYesNo and
// Askprint), the telephone setup (form Prefix) and the print dialog (form
// frmCmnDlg), with the speaker their alerts sound on. main owns one and
// hands it to every form and step that shows a dialog; a test builds its
// own. The forms stay loaded or not between calls as each dialog says, so
// one Dialogs is kept for the whole run.
//
//   forms::Dialogs dialogs(platform::TerminalSpeaker());
//   dialogs.MessageBox("Can't find TELVANE.INI. Can't Continue");
#include <cstdint>
#include <string>

#include "base/settings.h"
#include "forms/runtime/form.h"
#include "platform/speaker.h"

namespace orderkit::forms {

class Dialogs {
 public:
  explicit Dialogs(platform::Speaker& speaker);
  ~Dialogs();
  Dialogs(const Dialogs&) = delete;
  Dialogs& operator=(const Dialogs&) = delete;

  // ---- message boxes (message_box.h) ----

  // Shows `text` (lines separated by CR) with one button (twoButtons == 0)
  // or two. Empty arguments are filled with their defaults: firstCaption
  // "&Yes" with two buttons else "OK", secondCaption "&No", title "Ostrel
  // Virus Scan". alignment: 1 right, 2 centred, other values left. Returns
  // -1 when the first button was pressed, else 0. Without an installed run
  // time the text goes to stderr and the answer is 0.
  int16_t MessageBox(std::string& text, std::string& firstCaption, std::string& secondCaption,
                     std::string& title, int16_t alignment, int16_t twoButtons);

  // The plain message: default title, centred, one OK button.
  void MessageBox(const std::string& text);

  // Retry, Print or Quit: returns 0, 1 or 2 (2 without an installed run
  // time, after writing the text to stderr).
  int16_t AskRetryPrintQuit(const std::string& text);

  // ---- telephone setup (prefix_form.h) ----

  // Shows form Prefix modally until Continue has saved the three settings
  // and returns them. The form shows `shown` when it is first loaded; it
  // stays loaded, so a later display shows the values last saved.
  TelephoneSettings ShowTelephoneSetup(const TelephoneSettings& shown);
  // The settings the form is showing and Continue updates (with TELVANE.INI).
  TelephoneSettings& Telephone() { return telephone_; }

  // ---- print dialog (print_dialog.h) ----

  // Shows the dialog modally. `copies` comes in and, after OK, goes out as
  // 1 to 99 (halves to even). `cancelled` is -1 after Cancel or Esc and when
  // the dialog cannot be loaded, 0 after OK; only then is `print_target` set.
  void ShowPrintDialog(int16_t& copies, int16_t text_colour, int16_t back_colour,
                       int16_t& cancelled, std::string& print_target);

  // ---- the alert ----

  // The two-tone alert on this program's speaker.
  void AlertBeep();
  platform::Speaker& speaker() { return speaker_; }

  // The forms, for callers and tests that look at them.
  Form& MsgBoxYesNo() { return msg_box_yes_no_; }
  Form& Askprint() { return askprint_; }
  Form& Prefix() { return prefix_; }
  Form& frmCmnDlg() { return frm_cmn_dlg_; }

 private:
  platform::Speaker& speaker_;
  Form msg_box_yes_no_;
  Form askprint_;
  Form prefix_;
  Form frm_cmn_dlg_;
  TelephoneSettings telephone_;
};

}  // namespace orderkit::forms
