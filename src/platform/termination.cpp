#include "platform/termination.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>

#include "platform/cleanup.h"

namespace orderkit::platform {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

StopRule g_rule;
// Set while a StopRequestsToLoop lives; the clock is set last and cleared
// first, so a handler that sees it sees the waker too.
std::atomic<Waker*> g_waker{nullptr};
std::atomic<const Clock*> g_clock{nullptr};
std::terminate_handler g_previous_terminate = nullptr;

static_assert(std::atomic<int64_t>::is_always_lock_free);
static_assert(std::atomic<const Clock*>::is_always_lock_free);

// The last cleanup, then the signal's own default action: the program ends
// as the signal says (a shell reports 128 + its number).
void EndNow(int sig) {
  RunCleanup();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // Blocked while this handler runs: it takes effect as the handler returns
  // (a crash signal's fault repeats then, with the same end).
  raise(sig);
}

void OnStop(int sig) {
  const int saved = errno;
  const Clock* clock = g_clock.load();
  if (clock == nullptr) {
    EndNow(sig);
  } else {
    switch (g_rule.Take(sig, clock->MonotonicMs())) {
      case StopRule::Verdict::kFirst:
        if (Waker* waker = g_waker.load()) waker->Wake();
        break;
      case StopRule::Verdict::kSameBurst:
        break;
      case StopRule::Verdict::kAskedAgain:
        EndNow(sig);
        break;
    }
  }
  errno = saved;
}

void OnCrash(int sig) {
  const int saved = errno;
  EndNow(sig);
  errno = saved;
}

void OnTerminate() {
  // The terminal back first, so the reason the runtime prints can be read.
  RunCleanup();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  // No handler of ours runs inside another one for a stop signal.
  sigemptyset(&sa.sa_mask);
  for (int stop : kStopSignals) sigaddset(&sa.sa_mask, stop);
  // No SA_RESTART: a wait in poll ends with EINTR and looks at the request.
  sa.sa_flags = 0;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

StopRule::Verdict StopRule::Take(int sig, int64_t now_ms) {
  int none = 0;
  if (pending_.compare_exchange_strong(none, sig)) {
    first_ms_.store(now_ms);
    return Verdict::kFirst;
  }
  const int64_t first = first_ms_.load();
  // The first one is being recorded on another thread at this moment.
  if (first == kUnset) return Verdict::kSameBurst;
  return now_ms - first > kStopBurstMs ? Verdict::kAskedAgain : Verdict::kSameBurst;
}

void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kStopSignals) Install(sig, OnStop);
  for (int sig : kCrashSignals) Install(sig, OnCrash);
  g_previous_terminate = std::set_terminate(OnTerminate);
  std::atexit(RunCleanup);
}

StopRequestsToLoop::StopRequestsToLoop(Waker* waker, const Clock& clock) {
  InstallSignalHandlers();
  g_waker.store(waker);
  g_clock.store(&clock);
  // One recorded under an earlier route is this loop's to act on.
  if (g_rule.Pending() != 0 && waker != nullptr) waker->Wake();
}

StopRequestsToLoop::~StopRequestsToLoop() {
  g_clock.store(nullptr);
  g_waker.store(nullptr);
}

int PendingTermination() { return g_rule.Pending(); }

void RequestStop(int sig) {
  // A signal's handler may run on top of this: both go through the same
  // lock-free rule, which tells the first from the rest.
  OnStop(sig);
}

}  // namespace orderkit::platform
