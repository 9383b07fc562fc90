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
#include "serial/ports/port_device_factory.h"
#include "session/session.h"
#include "shell/startup.h"

namespace orderkit {

// The print dialog and the message boxes of `dialogs`, the printer, the
// event loop for a slow printer, and the screen cleared before ExitProgram.
printing::PrintHooks ProgramPrintHooks(forms::Runtime& rt, ProgramExit& exit,
                                       forms::Dialogs& dialogs, printing::Printer& printer);

// The wait window, the slide show, the mouse, the message boxes,
// PrintOrderForm and what the port scan noticed about each port.
modem::DiagnosticsHooks ProgramDiagnosticsHooks(forms::WaitForm& wait, forms::Mouse& mouse,
                                                forms::Dialogs& dialogs,
                                                const printing::PrintHooks& print,
                                                const serial::PortDeviceFactory& ports);

// The Prefix form, the wait window's slide show, the message boxes,
// PrintOrderForm and ExitProgram.
session::SessionHooks ProgramSessionHooks(forms::WaitForm& wait, forms::Dialogs& dialogs,
                                          const printing::PrintHooks& print, ProgramExit& exit);

// The wait window's tick and its Cancel question.
forms::WaitFormHooks ProgramWaitFormHooks(modem::LineIo& line, ProgramState& state,
                                          forms::Mouse& mouse, forms::Dialogs& dialogs);

}  // namespace orderkit
