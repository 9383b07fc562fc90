/*
 * Connects printing to the program's dialogs and its way out. PrintOrderForm hands this object to
 * the printing code as its screen, so the dialog, message and question methods are called back
 * while a printout is under way. Its result then either goes to the caller as a bool or ends the
 * program.
 */
#include "shell/print_screen.h"

#include "base/order_outcome.h"

namespace orderkit {

ProgramPrintScreen::ProgramPrintScreen(forms::Runtime& rt, ProgramExit& exit,
                                       forms::Dialogs& dialogs, printing::Printer& printer)
    : rt_(rt), exit_(exit), dialogs_(dialogs), printer_(printer) {}

bool ProgramPrintScreen::PrintOrderForm() {
  const forms::ScreenSettings& colours = rt_.screen_settings();
  const printing::PrintResult result = printing::PrintOrderForm(
      {*this, printer_, rt_, rt_.clock()}, static_cast<int16_t>(colours.dialog_fore),
      static_cast<int16_t>(colours.dialog_back));
  // The screen is cleared first, because ExitProgram begins the way out. The outcome is a fault,
  // which ExitStatus maps to 1.
  if (result == printing::PrintResult::kFailed) {
    rt_.ClearScreen();
    exit_.ExitProgram(OrderOutcome::Fault("the order form could not be printed"));
  }
  return result == printing::PrintResult::kPrinted;
}

void ProgramPrintScreen::ShowPrintDialog(int16_t& copies, int16_t text_colour, int16_t back_colour,
                                         int16_t& cancelled, std::string& print_target) {
  dialogs_.ShowPrintDialog(copies, text_colour, back_colour, cancelled, print_target);
}

void ProgramPrintScreen::Message(const std::string& text) { dialogs_.MessageBox(text); }

bool ProgramPrintScreen::Ask(const std::string& text, const std::string& first,
                             const std::string& second, const std::string& title) {
  // Working copies: whatever MessageBox does to its arguments cannot reach the caller's const
  // strings.
  std::string t = text, a = first, b = second, c = title;
  return dialogs_.MessageBox(t, a, b, c, 2, 1) != 0;
}

}  // namespace orderkit
