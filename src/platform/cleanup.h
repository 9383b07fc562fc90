#pragma once
// The last cleanup: what must not be left behind however the program ends
// (the terminal given back, the lock files of the ports held, the files
// that hold the card number or the log-in). Each owner adds its step when
// it takes the resource; the list runs on every way out: at the end of the
// orderly exit, at a normal return from main, and when a signal ends the
// program without the orderly exit. A step runs inside a signal handler
// there, on any thread: it must be async-signal-safe, and it must do
// nothing where its owner has already cleaned up in order.
#include <initializer_list>
#include <string>

namespace orderkit::platform {

using CleanupStep = void (*)();

// Adds `step` unless it is already waiting to run; false when the list is
// full (it has room for a handful; the program uses three).
bool AddCleanupStep(CleanupStep step);

// Runs every step added and not run yet. A step leaves the list as it
// starts, so it runs once even when a signal comes in the middle and the
// handler runs the list too (the handler then does only what is left).
// Async-signal-safe. A step added again afterwards waits to run again.
void RunCleanup();

// Files the last cleanup deletes from `folder`, named exactly as given
// (`names` must live as long as the program: string literals). The folder
// is resolved now, so that the deletion needs no path look-up and works
// from a signal handler whatever the current folder is then. Called once,
// at start; false (with errno) when the folder cannot be resolved or the
// names do not fit.
bool RemoveAtCleanup(const std::string& folder, std::initializer_list<const char*> names);

}  // namespace orderkit::platform
