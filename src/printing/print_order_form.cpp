#include "printing/print_order_form.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "base/numbers.h"
#include "base/settings.h"
#include "base/text.h"
#include "forms/colors.h"
#include "forms/message_box.h"
#include "forms/print_dialog.h"
#include "forms/runtime/runtime.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "printing/line_reader.h"
#include "printing/print_merge.h"
#include "shell/startup.h"

namespace orderkit::printing {

namespace {

constexpr char kCr = '\r';

// The printer output behind PrintTarget; ports map through TELVANE.INI's
// "Printers" section at the moment they are opened.
struct TargetOutput {
  TargetOutput() : output([](int printer) { return PrinterDevicePath(printer); }) {
    output.SetTarget("LPT1:");
  }
  platform::PrinterOutput output;
};

platform::PrinterOutput& Output() {
  static TargetOutput target;
  return target.output;
}

bool Ask(const std::string& text, const std::string& first, const std::string& second,
         const std::string& title) {
  std::string t = text, a = first, b = second, c = title;
  return forms::MessageBox(t, a, b, c, 2, 1) != 0;
}

// Repeats `op` while it fails and the user answers Retry.
template <typename Op>
bool WithRetry(platform::PrinterOutput& out, Op op) {
  while (!op()) {
    if (!PrinterError(out.error())) return false;
  }
  return true;
}

bool WriteWithRetry(platform::PrinterOutput& out, std::string_view bytes) {
  size_t done = 0;  // kept across retries: only what failed is written again
  return WithRetry(out, [&] { return out.Write(bytes, done); });
}

void DeletePrintOut() { platform::RemoveFile(kPrintOutFile); }

}  // namespace

const std::string& PrintTarget() { return Output().target(); }

void SetPrintTarget(const std::string& target) { Output().SetTarget(target); }

PrintHooks ProgramPrintHooks() {
  PrintHooks hooks;
  hooks.show_print_dialog = forms::ShowPrintDialog;
  hooks.end_program = [] {
    if (forms::Runtime* rt = forms::Runtime::Installed()) rt->ClearScreen();
    ExitProgram();
  };
  return hooks;
}

bool PrinterError(int error_number) {
  return Ask(" Printer error: " + FormatNumber(error_number), "&Retry", "&Cancel", "");
}

bool PrintFile() {
  platform::PrinterOutput& out = Output();
  // A printer that takes its time does not freeze the screen meanwhile.
  if (forms::Runtime* rt = forms::Runtime::Installed()) {
    out.SetWaiter(rt, &rt->clock());
  } else {
    out.SetWaiter(nullptr, nullptr);
  }
  const std::string target = out.target();
  const bool port = platform::PrinterPortNumber(target) != 0;
  if (port && !Ask("Ready your printer and click OK.", "OK", "Cancel", forms::kDefaultTitle))
    return false;

  // What the merge wrote, never a link put in its place since.
  const int fd =
      ::open(platform::ResolvePath(kPrintOutFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    forms::MessageBox("Print failed... couldn't open file.");
    return false;
  }
  LineReader reader(fd);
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
      if (!PrinterError(reader.error())) return cancel();
      continue;
    }
    line += "\r\n";
    if (!WriteWithRetry(out, line)) return cancel();
  }
  reader.Close();
  if (!WriteWithRetry(out, "\f")) return cancel();
  if (!WithRetry(out, [&] { return out.Close(); })) return cancel();

  if (port) {
    forms::MessageBox(std::string("Your order form has been printed.") + kCr +
                      "Please fax or mail it to the address" + kCr + "shown on the printout.");
  } else {
    forms::MessageBox(std::string("Your order form has been printed") + kCr + "to the file '" +
                      UpperAscii(target) + "'." + kCr +
                      "Please print this file and fax or mail it" + kCr +
                      "to the address shown on the printout.");
  }
  return true;
}

bool PrintOrderForm() { return PrintOrderForm(ProgramPrintHooks()); }

bool PrintOrderForm(const PrintHooks& hooks) {
  int16_t copies = 1, cancelled = 0;  // the copies the user enters are not used
  std::string target = PrintTarget();
  const forms::Colors& colors = forms::FormColors();
  const PrintDialogFn& dialog =
      hooks.show_print_dialog ? hooks.show_print_dialog : PrintDialogFn(forms::ShowPrintDialog);
  dialog(copies, colors.FormForeColor, colors.FormBackColor, cancelled, target);
  if (cancelled != 0) return false;
  SetPrintTarget(target);

  if (!PrintMerge(kOrderFile, kTemplateFile, kPrintOutFile)) {
    forms::MessageBox("Unable to print at this time.");
    DeletePrintOut();
    return false;
  }
  if (!PrintFile()) {
    forms::MessageBox(std::string("Unable to print at this time.") + kCr + kCr +
                      "To try again later, please type" + kCr + kCr + "'ORDERKIT'" + kCr + kCr +
                      "at the DOS Prompt.");
    DeletePrintOut();
    if (hooks.end_program) {
      hooks.end_program();
    } else {
      ProgramPrintHooks().end_program();
    }
    return false;
  }
  DeletePrintOut();
  return true;
}

}  // namespace orderkit::printing
