#pragma once
// The print dialog (form frmCmnDlg, caption "Print"): a printer port LPT1 to
// LPT3 or a file, for a file Append or Replace, and a number of copies.
//
//   int16_t copies = 1, cancelled = 0;
//   std::string target;
//   dialogs.ShowPrintDialog(copies, fore, back, cancelled, target);
//   if (!cancelled) printer.SetPrintTarget(target);   // "LPT1:".."LPT3:" or the file name as typed
//
// For a file the dialog has checked that it can be written (creating it,
// readable by its owner only, when missing) and, with Replace, deleted it,
// so the printout appended to it afterwards replaces it. The program's own
// files (print.out, TELVDLG.DAT, TELVANE.INI, ordprint.ctl, ...) are refused
// as print files: printing into them would destroy the order or the printout.
#include <cstdint>
#include <string>

#include "forms/runtime/form.h"

namespace orderkit::forms {

class Dialogs;

// Gives form frmCmnDlg its design and load step (Dialogs does it once; the
// dialog itself is Dialogs::ShowPrintDialog): a file name it refuses is
// told in the dialogs' message box.
void PrepareFrmCmnDlg(Form& form, Dialogs& dialogs);

// The number of copies from the copies box text: 99 above 99, 1 below 1 or
// without a number, else the value rounded with halves to even.
int16_t CopiesFromText(const std::string& text);

// The message for a file that cannot be opened for printing, from the
// host's error number: an invalid name, a full disk, a missing directory, or
// "Error " with the number and its text.
std::string PrintFileOpenMessage(int error_number);

}  // namespace orderkit::forms
