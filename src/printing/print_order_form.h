#pragma once
// Printing the order form when it cannot be sent: the print dialog picks a
// printer port or a file, the merge fills print.out from the order, and
// print.out goes line by line to the printer output, then is deleted.
#include <cstdint>
#include <string>

#include "base/program_files.h"
#include "base/settings.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/file_system.h"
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

// What printing asks of the screen side. The program implements it with
// its dialogs; tests with a recording fake.
class PrintScreen {
 public:
  // The print dialog. `copies` comes in and, after OK, goes out; `cancelled`
  // is -1 after Cancel, 0 after OK, and only then is `print_target` set.
  virtual void ShowPrintDialog(int16_t& copies, int16_t text_colour, int16_t back_colour,
                               int16_t& cancelled, std::string& print_target) = 0;
  // The centred one-button message box.
  virtual void Message(const std::string& text) = 0;
  // A two-button box (text, first and second caption, title; "" for the
  // default title); true when the first button was pressed.
  virtual bool Ask(const std::string& text, const std::string& first, const std::string& second,
                   const std::string& title) = 0;

 protected:
  ~PrintScreen() = default;
};

// Where printing works: the screen side, the printer, and the event loop
// and clock a printer that takes its time waits in, so the screen stays alive.
struct PrintPlace {
  PrintScreen& screen;
  Printer& printer;
  platform::EventPump& pump;
  const platform::Clock& clock;
};

// What became of the Print choice.
enum class PrintResult {
  kPrinted,
  // The dialog was cancelled or the merge failed: the caller shows its box again.
  kNotPrinted,
  // Printing itself failed and the user was told how to try again later:
  // the caller clears the screen and ends the program.
  kFailed,
};

// The Print choice of the Retry/Print/Quit boxes: the dialog (in the
// dialog colours given), the merge, then PrintFile. print.out is gone on
// every way out.
[[nodiscard]] PrintResult PrintOrderForm(const PrintPlace& place, int16_t text_colour,
                                         int16_t back_colour);
// The same with the merge and the clean-up of print.out on `files`; the
// printing itself reads print.out from the disk, never through a link.
[[nodiscard]] PrintResult PrintOrderForm(const PrintPlace& place, int16_t text_colour,
                                         int16_t back_colour, platform::FileSystem& files);

// Prints print.out to the printer's target: the ready question for a port, every
// line with CR LF, a form feed, the closing message. False when the user
// cancelled or print.out could not be opened.
bool PrintFile(const PrintPlace& place);

// The name of a spooled printout at the spooler.
inline constexpr char kPrintJobTitle[] = "ORDERKIT order form";

// The question after a failed printer operation, with the error number and,
// on a line of its own, the spooler's reason when it gave one. True for
// Retry (repeat the failed operation), false for Cancel.
bool PrinterError(PrintScreen& screen, int error_number, const std::string& reason = {});

}  // namespace orderkit::printing
