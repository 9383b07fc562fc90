// ORDERKIT: the program's entry. Wires the run time, the serial line, the
// forms and the call together and hands over to the start-up procedure.
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "base/order_outcome.h"
#include "base/program_files.h"
#include "base/settings.h"
#include "base/state.h"
#include "base/text.h"
#include "forms/colors.h"
#include "forms/dialogs.h"
#include "forms/mouse.h"
#include "forms/runtime/runtime.h"
#include "forms/runtime/terminal_screen.h"
#include "forms/wait_form.h"
#include "modem/diagnostics.h"
#include "modem/line_io.h"
#include "order/register_form.h"
#include "platform/cleanup.h"
#include "platform/clock.h"
#include "platform/folder_lock.h"
#include "platform/speaker.h"
#include "platform/termination.h"
#include "printing/print_order_form.h"
#include "serial/com_service.h"
#include "serial/ports/port_device_factory.h"
#include "session/session.h"
#include "shell/call_screen.h"
#include "shell/command_line.h"
#include "shell/exit_status.h"
#include "shell/load_settings.h"
#include "shell/one_per_folder.h"
#include "shell/print_screen.h"
#include "shell/program_run.h"
#include "shell/sample_settings.h"
#include "shell/startup.h"
#include "shell/wait_form_host.h"

namespace {

using namespace orderkit;

std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // Asking what the program is answers before the terminal or a file is touched.
  if (const std::optional<int> status = AnswerInformationRequest(argc, argv)) return *status;
  // Held to the end, whichever way the program ends: a second ORDERKIT in
  // this folder ends here, before it could replace the order being sent.
  platform::FolderLock folder_lock;
  if (!HoldThisFolder(folder_lock)) return 1;
  // The session file (dial string, log-in) and the printout (the card
  // number) go however the program ends, a signal's emergency end included.
  platform::RemoveAtCleanup(".", {kCommandFile, kPrintOutFile});
  const std::string command_line = CommandLine(argc, argv);
  // The program's state, passed to everything that reads or sets its flags.
  ProgramState state;

  // Before the terminal is taken: whatever ends the program gives it back.
  platform::InstallSignalHandlers();
  platform::OutcomeOf<std::unique_ptr<forms::Screen>> terminal = forms::OpenTerminalScreen();
  if (!terminal) {
    std::fprintf(stderr, "orderkit: %s\n", terminal.text.c_str());
    return 1;
  }
  std::unique_ptr<forms::Screen> screen = std::move(terminal.value);
  platform::SystemClock clock;
  forms::Runtime rt(std::move(screen), clock);
  // A terminal that goes away without a hang-up signal (the program leads
  // a session of its own) ends the program as the signal would.
  rt.SetInputEndedHandler([] { platform::RequestStop(SIGHUP); });
  // The message boxes, the telephone setup and the print dialog, and the
  // speaker their alerts sound on.
  forms::Dialogs dialogs(platform::TerminalSpeaker());
  // TELVANE.INI, read once here; each part goes to whoever needs it below.
  Settings settings;
  // The one colour scheme, owned by the run time from here on.
  forms::ScreenSettings scheme;
  const bool service_run = !AllBlank(command_line);
  if (const platform::Outcome loaded = LoadSettings(settings, scheme, state); !loaded) {
    dialogs.MessageBox(loaded.text);
    forms::RestoreTerminal();
    // Where sample settings are is news only when there is no file at all.
    if (loaded.text == MissingSettingsText()) std::fputs(MissingSettingsNote().c_str(), stderr);
    if (service_run)
      std::fprintf(stderr, "%s\n",
                   ClosingLine(OrderOutcome::Fault("TELVANE.INI could not be loaded")).c_str());
    return kExitFault;
  }
  forms::SetDesignColors(scheme);
  rt.SetScreenSettings(scheme);

  // The console and other programs' ports are left alone; the trace says why.
  const PortSettings& port_settings = settings.ports;
  const auto device_path = std::make_shared<ProgramPortMap>(port_settings);
  ProgramPortReport port_report(state, clock);
  serial::PortRules port_rules;
  port_rules.lock_folder = port_settings.lock_folder;
  port_rules.report = &port_report;
  auto ttys = std::make_unique<serial::TermiosDeviceFactory>(device_path, port_rules);
  // A port value may also be a network address; connecting waits in the
  // event loop, and why a network port is absent goes to the trace too.
  serial::NetWaiting net_waiting{&clock, &rt, &rt.waker()};
  auto ports = std::make_unique<serial::PortDeviceFactory>(device_path, std::move(ttys),
                                                           net_waiting, &port_report);
  const PortTlsFiles& tls = port_settings.tls;
  ports->SetTls({tls.ca_file, tls.cert_file, tls.key_file});
  const serial::PortDeviceFactory& port_notes = *ports;
  serial::ComService com(std::move(ports), clock, &rt.waker());
  modem::LineIo line(com, rt, clock, state);
  forms::Mouse mouse;
  ProgramWaitFormHost wait_host(line, state, mouse, dialogs);
  forms::WaitForm wait(state, dialogs, wait_host);
  line.SetWaitDisplay(&wait);

  // The call, once built below: a call it left up is hung up on the way out.
  ProgramExitSteps exit_steps(wait, line);
  ProgramExit exit(exit_steps);
  // Killed or the terminal closed: leave through the same orderly steps.
  platform::StopRequestsToLoop stop_requests(&rt.waker(), clock);
  rt.SetWakeHandler([&exit] {
    if (const int sig = platform::PendingTermination()) exit.ExitOnSignal(sig);
  });
  // The screen too small to show a form still lets the user leave.
  rt.SetTooSmallQuit([&exit, &rt] {
    const std::string size = "the terminal is " + std::to_string(rt.ScreenColumns()) + " x " +
                             std::to_string(rt.ScreenRows()) + ", smaller than 80 x 25";
    exit.ExitWithMessage(OrderOutcome::Fault(size), "orderkit: ended: " + size);
  });

  // The printer output; the print dialog starts on the target chosen last.
  printing::Printer printer(settings.printers);
  ProgramPrintScreen print(rt, exit, dialogs, printer);
  ProgramCallScreen call_screen(wait, mouse, dialogs, print);
  session::Session call(line, clock, rt, call_screen, call_screen, settings);
  exit_steps.SetCall(&call);
  const ProgramPortNotes notes_of_ports(port_notes);
  modem::Diagnostics diagnostics(line, call_screen, notes_of_ports);
  order::Register order_form(state, mouse, dialogs, clock, settings.product);
  // Once the terminal is back: why ports were passed over, and in the
  // service run what became of the order.
  RunReport report(port_settings, diagnostics.PortReasons(), service_run);
  exit.SetReport(&report);

  ProgramPhases phases(
      {rt, dialogs, mouse, wait, order_form, diagnostics, line, port_notes, report, call});

  const RunEnd end = RunProgram(command_line, phases, state, settings);
  if (end.exit_program) exit.ExitProgram(end.outcome);
  forms::RestoreTerminal();
  exit.Report(end.outcome);
  return ExitStatus(end.outcome);
}
