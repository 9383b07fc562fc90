#include "shell/program_hooks.h"

#include "forms/message_box.h"
#include "forms/mouse.h"
#include "forms/prefix_form.h"
#include "forms/print_dialog.h"
#include "shell/startup.h"

namespace orderkit {

printing::PrintHooks ProgramPrintHooks(forms::Runtime& rt, ProgramExit& exit) {
  printing::PrintHooks h;
  h.show_print_dialog = forms::ShowPrintDialog;
  h.end_program = [&rt, &exit] {
    rt.ClearScreen();
    exit.ExitProgram();
  };
  h.message = [](const std::string& text) { forms::MessageBox(text); };
  h.ask = [](const std::string& text, const std::string& first, const std::string& second,
             const std::string& title) {
    std::string t = text, a = first, b = second, c = title;
    return forms::MessageBox(t, a, b, c, 2, 1) != 0;
  };
  h.pump = &rt;
  h.clock = &rt.clock();
  return h;
}

modem::DiagnosticsHooks ProgramDiagnosticsHooks(forms::WaitForm& wait, forms::Mouse& mouse,
                                                const printing::PrintHooks& print) {
  modem::DiagnosticsHooks h;
  h.set_wait_tag = [&wait](const std::string& tag) { wait.SetTag(tag); };
  h.show_wait_window = [&wait] { wait.Show(); };
  h.slide_show_step = [&wait](const std::string& section) { wait.SlideShowStep(section); };
  h.refresh_mouse = [&mouse] { forms::RefreshMouse(mouse); };
  h.message = [](const std::string& text) { forms::MessageBox(text); };
  h.ask_retry_print_quit = [](const std::string& text) { return forms::AskRetryPrintQuit(text); };
  h.print_order_form = [print] { return printing::PrintOrderForm(print); };
  return h;
}

session::SessionHooks ProgramSessionHooks(forms::WaitForm& wait, const printing::PrintHooks& print,
                                          ProgramExit& exit) {
  session::SessionHooks h;
  h.show_telephone_setup = [] { forms::ShowTelephoneSetup(); };
  h.slide_show_step = [&wait](const std::string& section) { wait.SlideShowStep(section); };
  h.message = [](const std::string& text) { forms::MessageBox(text); };
  h.ask_retry_print_quit = [](const std::string& text) { return forms::AskRetryPrintQuit(text); };
  h.print_order_form = [print] { return printing::PrintOrderForm(print); };
  h.exit_program = [&exit] { exit.ExitProgram(); };
  return h;
}

}  // namespace orderkit
