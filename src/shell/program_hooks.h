#pragma once
// The program's own hook bundles: the real forms, message boxes, printing
// and the way out, filled in here and nowhere else.
#include <functional>

#include "forms/dialogs.h"
#include "forms/mouse.h"
#include "forms/runtime/runtime.h"
#include "forms/wait_form.h"
#include "modem/diagnostics.h"
#include "serial/net_device.h"
#include "session/session.h"
#include "shell/print_screen.h"
#include "shell/startup.h"

namespace orderkit {

// The wait window, the slide show, the mouse, the message boxes,
// PrintOrderForm and what the port scan noticed about each port.
modem::DiagnosticsHooks ProgramDiagnosticsHooks(forms::WaitForm& wait, forms::Mouse& mouse,
                                                forms::Dialogs& dialogs, ProgramPrintScreen& print,
                                                const serial::PortDeviceFactory& ports);

// The Prefix form, the wait window's slide show, the message boxes,
// PrintOrderForm and ExitProgram.
session::SessionHooks ProgramSessionHooks(forms::WaitForm& wait, forms::Dialogs& dialogs,
                                          ProgramPrintScreen& print, ProgramExit& exit);

}  // namespace orderkit
