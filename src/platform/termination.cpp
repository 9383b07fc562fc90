#include "platform/termination.h"

#include <signal.h>

#include <atomic>

namespace orderkit::platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> g_pending{0};
std::atomic<void (*)()> g_cleanup{nullptr};
Waker* g_waker = nullptr;
struct sigaction g_previous[3];

int IndexOf(int sig) {
  for (int i = 0; i < 3; ++i)
    if (kSignals[i] == sig) return i;
  return -1;
}

void OnSignal(int sig) {
  int expected = 0;
  if (g_pending.compare_exchange_strong(expected, sig)) {
    if (g_waker) g_waker->Wake();
    return;
  }
  // Asked twice: the loop did not get to it, so end the old way.
  RunSignalCleanup();
  const int i = IndexOf(sig);
  struct sigaction& prev = g_previous[i];
  sigaction(sig, &prev, nullptr);
  if (prev.sa_handler != SIG_IGN && prev.sa_handler != SIG_DFL && !(prev.sa_flags & SA_SIGINFO)) {
    prev.sa_handler(sig);
  } else {
    signal(sig, SIG_DFL);
    raise(sig);
  }
}

}  // namespace

void InstallTerminationRequest(Waker* waker) {
  g_waker = waker;
  for (int i = 0; i < 3; ++i) {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(kSignals[i], &sa, &g_previous[i]);
  }
}

int PendingTermination() { return g_pending.load(); }

void SetSignalCleanup(void (*cleanup)()) { g_cleanup.store(cleanup); }

void RunSignalCleanup() {
  if (void (*cleanup)() = g_cleanup.load()) cleanup();
}

}  // namespace orderkit::platform
