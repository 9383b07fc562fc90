#include "printing/print_order_form.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "base/hooks.h"
#include "base/numbers.h"
#include "base/settings.h"
#include "forms/colors.h"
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
bool WithRetry(const PrintHooks& hooks, platform::PrinterOutput& out, Op op) {
  while (!op()) {
    if (!PrinterError(hooks, out.error(), out.reason())) return false;
  }
  return true;
}

bool WriteWithRetry(const PrintHooks& hooks, platform::PrinterOutput& out, std::string_view bytes) {
  size_t done = 0;  // kept across retries: only what failed is written again
  return WithRetry(hooks, out, [&] { return out.Write(bytes, done); });
}

void Message(const PrintHooks& hooks, const std::string& text) { hooks.message(text); }

void DeletePrintOut() { platform::RemoveFile(kPrintOutFile); }

Printer& ThePrinter(const PrintHooks& hooks) { return *hooks.printer; }

}  // namespace

Printer::Printer(const PrinterSettings& printers)
    : output_([&printers](int printer) { return printers.Device(printer); }) {
  output_.SetTarget("LPT1:");
  output_.SetJobTitle(kPrintJobTitle);
}

bool PrinterError(const PrintHooks& hooks, int error_number, const std::string& reason) {
  CheckPrintHooks(hooks);
  std::string text = " Printer error: " + FormatNumber(error_number);
  if (!reason.empty()) text += kCr + reason;
  return hooks.ask(text, "&Retry", "&Cancel", "");
}

void CheckPrintHooks(const PrintHooks& hooks) {
  Required(hooks.printer, "PrintHooks printer");
  Required(hooks.show_print_dialog, "PrintHooks show_print_dialog");
  Required(hooks.end_program, "PrintHooks end_program");
  Required(hooks.message, "PrintHooks message");
  Required(hooks.ask, "PrintHooks ask");
}

bool PrintFile(const PrintHooks& hooks) {
  CheckPrintHooks(hooks);
  platform::PrinterOutput& out = ThePrinter(hooks).output();
  // A printer that takes its time does not freeze the screen meanwhile.
  out.SetWaiter(hooks.pump, hooks.clock);
  const std::string target = out.target();
  const bool port = platform::PrinterPortNumber(target) != 0;
  if (port && !hooks.ask("Ready your printer and click OK.", "OK", "Cancel", forms::kDefaultTitle))
    return false;

  // What the merge wrote, never a link put in its place since.
  platform::UniqueFd fd(
      ::open(platform::ResolvePath(kPrintOutFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    Message(hooks, "Print failed... couldn't open file.");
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
    const LineReader::Result r = reader.Next(line);
    if (r == LineReader::Result::kEnd) break;
    if (r == LineReader::Result::kError) {
      if (!PrinterError(hooks, reader.error())) return cancel();
      continue;
    }
    line += "\r\n";
    if (!WriteWithRetry(hooks, out, line)) return cancel();
  }
  reader.Close();
  if (!WriteWithRetry(hooks, out, "\f")) return cancel();
  if (!WithRetry(hooks, out, [&] { return out.Close(); })) return cancel();

  if (port) {
    // A spooled job is only queued: its id lets the user follow it there.
    std::string text = "Your order form has been printed.";
    if (!out.spool_job_id().empty()) text += kCr + ("Queued as " + out.spool_job_id() + ".");
    Message(hooks,
            text + kCr + "Please fax or mail it to the address" + kCr + "shown on the printout.");
  } else {
    // The name of the file written, as typed but for the case of a file
    // that was there already: names differ by case here, and a capitalised
    // one would be another file.
    Message(hooks, std::string("Your order form has been printed") + kCr + "to the file '" +
                       platform::ResolvePath(target) + "'." + kCr +
                       "Please print this file and fax or mail it" + kCr +
                       "to the address shown on the printout.");
  }
  return true;
}

bool PrintOrderForm(const PrintHooks& hooks) {
  CheckPrintHooks(hooks);
  Printer& printer = ThePrinter(hooks);
  int16_t copies = 1, cancelled = 0;  // the copies the user enters are not used
  std::string target = printer.PrintTarget();
  const forms::ScreenSettings colors = forms::ColorScheme();
  hooks.show_print_dialog(copies, static_cast<int16_t>(colors.dialog_fore),
                          static_cast<int16_t>(colors.dialog_back), cancelled, target);
  if (cancelled != 0) return false;
  printer.SetPrintTarget(target);

  if (const platform::Outcome merge = PrintMerge(kOrderFile, kTemplateFile, kPrintOutFile);
      !merge) {
    Message(hooks, merge.text);
    Message(hooks, "Unable to print at this time.");
    DeletePrintOut();
    return false;
  }
  if (!PrintFile(hooks)) {
    Message(hooks, std::string("Unable to print at this time.") + kCr + kCr +
                       "To try again later, please type" + kCr + kCr + "'ORDERKIT'" + kCr + kCr +
                       "at the DOS Prompt.");
    DeletePrintOut();
    hooks.end_program();
    return false;
  }
  DeletePrintOut();
  return true;
}

}  // namespace orderkit::printing
