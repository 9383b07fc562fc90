#pragma once
// The last cleanup: what must not be left behind however the program ends
// (the terminal given back, the lock files of the ports held). Each owner
// adds its step when it takes the resource; the list runs on every way
// out: at the end of the orderly exit, at a normal return from main, and
// when a signal ends the program without the orderly exit. A step runs
// inside a signal handler there, on any thread: it must be
// async-signal-safe, and it must do nothing where its owner has already
// cleaned up in order.
namespace orderkit::platform {

using CleanupStep = void (*)();

// Adds `step` unless it is already waiting to run; false when the list is
// full (it has room for a handful; the program uses two).
bool AddCleanupStep(CleanupStep step);

// Runs every step added and not run yet. A step leaves the list as it
// starts, so it runs once even when a signal comes in the middle and the
// handler runs the list too (the handler then does only what is left).
// Async-signal-safe. A step added again afterwards waits to run again.
void RunCleanup();

}  // namespace orderkit::platform
