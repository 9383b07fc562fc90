#pragma once
// SIGINT, SIGTERM and SIGHUP (the terminal window closed) as a request the
// event loop handles, so the program can end in order: timer stopped, the
// modem port closed with DTR dropped, comm.inp deleted, terminal restored.
// A second signal of these, while the first is still pending, gets the
// handler that was there before (the terminal's restore-and-end).
#include "platform/event_pump.h"

namespace orderkit::platform {

// Installs the handlers; `waker` wakes the event loop (its Wake must only
// write to a descriptor). Call after the terminal's own handlers are set.
void InstallTerminationRequest(Waker* waker);

// The signal that asked the program to end, or 0.
int PendingTermination();

// A last step for the ways out that cannot go in order (a second signal
// while the first is pending, a crash): it runs inside a signal handler, so
// it must be async-signal-safe. nullptr clears it.
void SetSignalCleanup(void (*cleanup)());
// Runs it, if one is set. For signal handlers.
void RunSignalCleanup();

}  // namespace orderkit::platform
