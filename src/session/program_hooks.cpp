#include "forms/message_box.h"
#include "forms/prefix_form.h"
#include "forms/slide_show.h"
#include "printing/print_order_form.h"
#include "session/session.h"
#include "shell/startup.h"

namespace orderkit::session {

SessionHooks ProgramSessionHooks() {
  SessionHooks h;
  h.show_telephone_setup = [] { forms::ShowTelephoneSetup(); };
  h.slide_show_step = [](const std::string& section) { forms::SlideShowStep(section); };
  h.message = [](const std::string& text) { forms::MessageBox(text); };
  h.ask_retry_print_quit = [](const std::string& text) { return forms::AskRetryPrintQuit(text); };
  h.print_order_form = [] { return printing::PrintOrderForm(); };
  h.exit_program = [] { ExitProgram(); };
  return h;
}

}  // namespace orderkit::session
