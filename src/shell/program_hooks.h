#pragma once
// The program's own hook bundles: the real forms, message boxes, printing
// and the way out, filled in here and nowhere else.
#include <functional>

#include "forms/mouse.h"
#include "forms/runtime/runtime.h"
#include "forms/wait_form.h"
#include "modem/diagnostics.h"
#include "printing/print_order_form.h"
#include "session/session.h"
#include "shell/startup.h"

namespace orderkit {

// The print dialog, the message boxes, the event loop for a slow printer,
// and the screen cleared before ExitProgram.
printing::PrintHooks ProgramPrintHooks(forms::Runtime& rt, ProgramExit& exit);

// The wait window, the slide show, the mouse, the message boxes and
// PrintOrderForm.
modem::DiagnosticsHooks ProgramDiagnosticsHooks(forms::WaitForm& wait, forms::Mouse& mouse,
                                                const printing::PrintHooks& print);

// The Prefix form, the wait window's slide show, the message boxes,
// PrintOrderForm and ExitProgram.
session::SessionHooks ProgramSessionHooks(forms::WaitForm& wait, const printing::PrintHooks& print,
                                          ProgramExit& exit);

}  // namespace orderkit
