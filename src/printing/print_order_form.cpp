#include "printing/print_order_form.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "base/numbers.h"
#include "base/settings.h"
#include "forms/message_box.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "platform/unique_fd.h"
#include "printing/line_reader.h"
#include "printing/print_merge.h"

namespace orderkit::printing {

namespace {

constexpr char kCr = '\r';

// Repeats `op` while it fails and the user answers Retry.
template <typename Op>
bool WithRetry(PrintScreen& screen, Op op) {
  for (platform::Outcome done = op(); !done; done = op()) {
    if (!PrinterError(screen, done.error, done.text)) return false;
  }
  return true;
}

bool WriteWithRetry(PrintScreen& screen, platform::PrinterOutput& out, std::string_view bytes) {
  size_t done = 0;  // kept across retries: only what failed is written again
  return WithRetry(screen, [&] { return out.Write(bytes, done); });
}

void DeletePrintOut(platform::FileSystem& files) { (void)files.Remove(kPrintOutFile); }

}  // namespace

Printer::Printer(const PrinterSettings& printers) : output_(printers.lpt) {
  output_.SetTarget("LPT1:");
  output_.SetJobTitle(kPrintJobTitle);
}

bool PrinterError(PrintScreen& screen, int error_number, const std::string& reason) {
  std::string text = " Printer error: " + FormatNumber(error_number);
  if (!reason.empty()) text += kCr + reason;
  return screen.Ask(text, "&Retry", "&Cancel", "");
}

bool PrintFile(const PrintPlace& place) {
  PrintScreen& screen = place.screen;
  platform::PrinterOutput& out = place.printer.output();
  // A printer that takes its time does not freeze the screen meanwhile.
  out.SetWaiter(&place.pump, &place.clock);
  const std::string target = out.target();
  const bool port = platform::PrinterPortNumber(target) != 0;
  if (port && !screen.Ask("Ready your printer and click OK.", "OK", "Cancel", forms::kDefaultTitle))
    return false;

  // What the merge wrote, never a link put in its place since.
  platform::UniqueFd fd(
      ::open(platform::ResolvePath(kPrintOutFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    screen.Message("Print failed... couldn't open file.");
    return false;
  }
  LineReader reader(std::move(fd));
  // On Cancel nothing half printed is handed on: a spooled job is dropped.
  auto cancel = [&] {
    reader.Close();
    out.Abandon();
    return false;
  };
  std::string line;
  for (;;) {
    const platform::OutcomeOf<LineReader::Result> r = reader.Next(line);
    if (!r) {
      if (!PrinterError(screen, r.error)) return cancel();
      continue;
    }
    if (r.value == LineReader::Result::kEnd) break;
    line += "\r\n";
    if (!WriteWithRetry(screen, out, line)) return cancel();
  }
  reader.Close();
  if (!WriteWithRetry(screen, out, "\f")) return cancel();
  if (!WithRetry(screen, [&] { return out.Close(); })) return cancel();

  if (port) {
    // A spooled job is only queued: its id lets the user follow it there.
    std::string text = "Your order form has been printed.";
    if (!out.spool_job_id().empty()) text += kCr + ("Queued as " + out.spool_job_id() + ".");
    screen.Message(text + kCr + "Please fax or mail it to the address" + kCr +
                   "shown on the printout.");
  } else {
    // The name of the file written, as typed but for the case of a file
    // that was there already: names differ by case here, and a capitalised
    // one would be another file.
    screen.Message(std::string("Your order form has been printed") + kCr + "to the file '" +
                   platform::ResolvePath(target) + "'." + kCr +
                   "Please print this file and fax or mail it" + kCr +
                   "to the address shown on the printout.");
  }
  return true;
}

PrintResult PrintOrderForm(const PrintPlace& place, int16_t text_colour, int16_t back_colour) {
  platform::DiskFiles disk;
  return PrintOrderForm(place, text_colour, back_colour, disk);
}

PrintResult PrintOrderForm(const PrintPlace& place, int16_t text_colour, int16_t back_colour,
                           platform::FileSystem& files) {
  PrintScreen& screen = place.screen;
  Printer& printer = place.printer;
  int16_t copies = 1, cancelled = 0;  // the copies the user enters are not used
  std::string target = printer.PrintTarget();
  screen.ShowPrintDialog(copies, text_colour, back_colour, cancelled, target);
  if (cancelled != 0) return PrintResult::kNotPrinted;
  printer.SetPrintTarget(target);

  if (const platform::Outcome merge = PrintMerge(kOrderFile, kTemplateFile, kPrintOutFile, files);
      !merge) {
    screen.Message(merge.text);
    screen.Message("Unable to print at this time.");
    DeletePrintOut(files);
    return PrintResult::kNotPrinted;
  }
  if (!PrintFile(place)) {
    screen.Message(std::string("Unable to print at this time.") + kCr + kCr +
                   "To try again later, please type" + kCr + kCr + "'ORDERKIT'" + kCr + kCr +
                   "at the DOS Prompt.");
    DeletePrintOut(files);
    return PrintResult::kFailed;
  }
  DeletePrintOut(files);
  return PrintResult::kPrinted;
}

}  // namespace orderkit::printing
