#include "shell/program_hooks.h"

#include "forms/mouse.h"
#include "shell/startup.h"

namespace orderkit {

modem::DiagnosticsHooks ProgramDiagnosticsHooks(forms::WaitForm& wait, forms::Mouse& mouse,
                                                forms::Dialogs& dialogs, ProgramPrintScreen& print,
                                                const serial::PortDeviceFactory& ports) {
  modem::DiagnosticsHooks h;
  h.set_wait_tag = [&wait](const std::string& tag) { wait.SetTag(tag); };
  h.show_wait_window = [&wait] { wait.Show(); };
  h.slide_show_step = [&wait](const std::string& section) { wait.SlideShowStep(section); };
  h.refresh_mouse = [&mouse] { forms::RefreshMouse(mouse); };
  h.message = [&dialogs](const std::string& text) { dialogs.MessageBox(text); };
  h.ask_retry_print_quit = [&dialogs](const std::string& text) {
    return dialogs.AskRetryPrintQuit(text);
  };
  h.print_order_form = [&print] { return print.PrintOrderForm(); };
  h.port_note = [&ports](int port) { return ports.Reason(port); };
  return h;
}

session::SessionHooks ProgramSessionHooks(forms::WaitForm& wait, forms::Dialogs& dialogs,
                                          ProgramPrintScreen& print, ProgramExit& exit) {
  session::SessionHooks h;
  h.show_telephone_setup = [&dialogs] { dialogs.ShowTelephoneSetup(); };
  h.slide_show_step = [&wait](const std::string& section) { wait.SlideShowStep(section); };
  h.message = [&dialogs](const std::string& text) { dialogs.MessageBox(text); };
  h.ask_retry_print_quit = [&dialogs](const std::string& text) {
    return dialogs.AskRetryPrintQuit(text);
  };
  h.print_order_form = [&print] { return print.PrintOrderForm(); };
  h.exit_program = [&exit] {
    exit.ExitProgram(OrderOutcome::NotSent("the user chose Quit after the call failed"));
  };
  return h;
}

}  // namespace orderkit
