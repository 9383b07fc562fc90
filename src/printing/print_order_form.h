#pragma once
// Printing the order form when it cannot be sent: the print dialog picks a
// printer port or a file, the merge fills print.out from the order, and
// print.out goes line by line to the printer output, then is deleted.
#include <cstdint>
#include <functional>
#include <string>

#include "base/program_files.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/printer.h"

namespace orderkit::printing {

// The program's printer output: where printed output goes, "LPT1:",
// "LPT2:", "LPT3:" or a file name, starting as "LPT1:"; a port maps through
// the "Printers" settings (read at start, kept by the caller). main owns
// one for the run (the print dialog starts on the last target chosen).
class Printer {
 public:
  explicit Printer(const PrinterSettings& printers);

  const std::string& PrintTarget() const { return output_.target(); }
  // Assigning ends any printer output still open on the previous target.
  void SetPrintTarget(const std::string& target) { output_.SetTarget(target); }

  platform::PrinterOutput& output() { return output_; }

 private:
  platform::PrinterOutput output_;
};

// The print dialog's call, as forms::Dialogs::ShowPrintDialog takes it.
using PrintDialogFn = std::function<void(int16_t& copies, int16_t text_colour, int16_t back_colour,
                                         int16_t& cancelled, std::string& print_target)>;

// What printing calls outside itself, and the printer it prints to; all
// but the waiter are required. The program fills them in; tests script them.
struct PrintHooks {
  Printer* printer = nullptr;
  PrintDialogFn show_print_dialog;
  // Clears the screen and ends the program; in tests it may return, and
  // PrintOrderForm then returns false.
  std::function<void()> end_program;
  // The centred one-button message box.
  std::function<void(const std::string& text)> message;
  // A two-button box (text, first and second caption, title; "" for the
  // default title); true when the first button was pressed.
  std::function<bool(const std::string& text, const std::string& first, const std::string& second,
                     const std::string& title)>
      ask;
  // Where a printer that takes its time waits, so the screen stays alive;
  // without them the write blocks.
  platform::EventPump* pump = nullptr;
  const platform::Clock* clock = nullptr;
};

// Ends the program with "hook NAME is not set" when a required member is
// empty. Each entry below checks its bundle once; ProgramPrintHooks checks
// the program's where it is wired.
void CheckPrintHooks(const PrintHooks& hooks);

// The Print choice of the Retry/Print/Quit boxes. True when the order form
// was printed; false when the dialog was cancelled or the merge failed (the
// caller shows its box again). When printing itself fails the user is told
// how to try again later and the program ends. print.out is gone on every
// way out.
bool PrintOrderForm(const PrintHooks& hooks);

// Prints print.out to the printer's target: the ready question for a port, every
// line with CR LF, a form feed, the closing message. False when the user
// cancelled or print.out could not be opened.
bool PrintFile(const PrintHooks& hooks);

// The name of a spooled printout at the spooler.
inline constexpr char kPrintJobTitle[] = "ORDERKIT order form";

// The question after a failed printer operation, with the error number and,
// on a line of its own, the spooler's reason when it gave one. True for
// Retry (repeat the failed operation), false for Cancel.
bool PrinterError(const PrintHooks& hooks, int error_number, const std::string& reason = {});

}  // namespace orderkit::printing
