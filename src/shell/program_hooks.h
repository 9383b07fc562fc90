#pragma once
// The program's own hook bundles: the real forms, message boxes, printing
// and the way out, filled in here and nowhere else.
#include <functional>

#include "forms/dialogs.h"
#include "forms/mouse.h"
#include "forms/runtime/runtime.h"
#include "forms/wait_form.h"
#include "modem/diagnostics.h"
#include "printing/print_order_form.h"
#include "serial/net_device.h"
#include "session/session.h"
#include "shell/startup.h"

namespace orderkit {

// The print dialog and the message boxes of `dialogs`, the printer, the
// event loop for a slow printer, and the screen cleared before ExitProgram.
printing::PrintHooks ProgramPrintHooks(forms::Runtime& rt, ProgramExit& exit,
                                       forms::Dialogs& dialogs, printing::Printer& printer);

// The wait window's tick and its Cancel question.
forms::WaitFormHooks ProgramWaitFormHooks(modem::LineIo& line, ProgramState& state,
                                          forms::Mouse& mouse, forms::Dialogs& dialogs);

}  // namespace orderkit
