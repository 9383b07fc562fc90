#include "shell/program_hooks.h"

#include "forms/confirm_cancel.h"
#include "forms/mouse.h"
#include "shell/startup.h"

namespace orderkit {

printing::PrintHooks ProgramPrintHooks(forms::Runtime& rt, ProgramExit& exit,
                                       forms::Dialogs& dialogs, printing::Printer& printer) {
  printing::PrintHooks h;
  h.printer = &printer;
  h.show_print_dialog = [&dialogs](int16_t& copies, int16_t text_colour, int16_t back_colour,
                                   int16_t& cancelled, std::string& print_target) {
    dialogs.ShowPrintDialog(copies, text_colour, back_colour, cancelled, print_target);
  };
  h.end_program = [&rt, &exit] {
    rt.ClearScreen();
    exit.ExitProgram(OrderOutcome::Fault("the order form could not be printed"));
  };
  h.message = [&dialogs](const std::string& text) { dialogs.MessageBox(text); };
  h.ask = [&dialogs](const std::string& text, const std::string& first, const std::string& second,
                     const std::string& title) {
    std::string t = text, a = first, b = second, c = title;
    return dialogs.MessageBox(t, a, b, c, 2, 1) != 0;
  };
  h.pump = &rt;
  h.clock = &rt.clock();
  printing::CheckPrintHooks(h);
  return h;
}

forms::WaitFormHooks ProgramWaitFormHooks(modem::LineIo& line, ProgramState& state,
                                          forms::Mouse& mouse, forms::Dialogs& dialogs) {
  forms::WaitFormHooks h;
  h.update_lights = [&line] { line.UpdateLights(); };
  h.poll_receive = [&line] { line.PollReceive(); };
  h.confirm_cancel = [&state, &mouse, &dialogs](const std::string& tag) {
    return forms::ConfirmCancel(tag, state, mouse, dialogs);
  };
  return h;
}

}  // namespace orderkit
