#pragma once
// Printing's screen side in the program: the print dialog and the message
// boxes of the program's dialogs, and the way out after a failed printout.
#include <cstdint>
#include <string>

#include "forms/dialogs.h"
#include "forms/runtime/runtime.h"
#include "printing/print_order_form.h"
#include "shell/startup.h"

namespace orderkit {

class ProgramPrintScreen final : public printing::PrintScreen {
 public:
  // `printer` is the program's printer output; a slow printer waits in the
  // event loop of `rt` on its clock.
  ProgramPrintScreen(forms::Runtime& rt, ProgramExit& exit, forms::Dialogs& dialogs,
                     printing::Printer& printer);

  // The Print choice of the Retry/Print/Quit boxes, in the dialog colours of
  // the scheme: true when printed, false when the caller shows its box
  // again. A failed printout clears the screen and ends the program.
  bool PrintOrderForm();

  void ShowPrintDialog(int16_t& copies, int16_t text_colour, int16_t back_colour,
                       int16_t& cancelled, std::string& print_target) override;
  void Message(const std::string& text) override;
  bool Ask(const std::string& text, const std::string& first, const std::string& second,
           const std::string& title) override;

 private:
  forms::Runtime& rt_;
  ProgramExit& exit_;
  forms::Dialogs& dialogs_;
  printing::Printer& printer_;
};

}  // namespace orderkit
