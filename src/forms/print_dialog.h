#pragma once
// The print dialog (form frmCmnDlg, caption "Print"): a printer port LPT1 to
// LPT3 or a file, for a file Append or Replace, and a number of copies.
//
//   int16_t copies = 1, cancelled = 0;
//   std::string target;
//   forms::ShowPrintDialog(copies, colors.FormForeColor, colors.FormBackColor, cancelled, target);
//   if (!cancelled) SetPrintTarget(target);   // "LPT1:".."LPT3:" or the file name as typed
//
// For a file the dialog has checked that it can be written (creating it,
// readable by its owner only, when missing) and, with Replace, deleted it,
// so the printout appended to it afterwards replaces it. The program's own
// files (print.out, TELVDLG.DAT, TELVANE.INI, ordprint.ctl, ...) are refused
// as print files: printing into them would destroy the order or the printout.
#include <cstdint>
#include <functional>
#include <string>

#include "forms/runtime/form.h"

namespace orderkit::forms {

// Shows the dialog modally. `copies` comes in and, after OK, goes out as 1
// to 99 (halves to even). `cancelled` is -1 after Cancel or Esc and when the
// dialog cannot be loaded, 0 after OK; only then is `print_target` set.
void ShowPrintDialog(int16_t& copies, int16_t text_colour, int16_t back_colour, int16_t& cancelled,
                     std::string& print_target);

// The form, for tests that look at it while it is up.
Form& frmCmnDlg();

// The number of copies from the copies box text: 99 above 99, 1 below 1 or
// without a number, else the value rounded with halves to even.
int16_t CopiesFromText(const std::string& text);

// The message for a file that cannot be opened for printing, from the
// host's error number: an invalid name, a full disk, a missing directory, or
// "Error " with the number and its text.
std::string PrintFileOpenMessage(int error_number);

// The same with a test seam: `load_hook` runs before the dialog loads; a
// std::bad_alloc thrown from it stands for a run time that cannot build the
// dialog.
void ShowPrintDialogWithLoadHook(int16_t& copies, int16_t text_colour, int16_t back_colour,
                                 int16_t& cancelled, std::string& print_target,
                                 const std::function<void()>& load_hook);

}  // namespace orderkit::forms
