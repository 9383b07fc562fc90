#include "platform/cleanup.h"

#include <atomic>

namespace orderkit::platform {

namespace {

// Lock-free slots, so that a signal handler may take steps out of them
// while the program adds one.
constexpr int kSlots = 8;
std::atomic<CleanupStep> g_steps[kSlots];
static_assert(std::atomic<CleanupStep>::is_always_lock_free);

}  // namespace

bool AddCleanupStep(CleanupStep step) {
  if (step == nullptr) return false;
  for (const auto& slot : g_steps)
    if (slot.load() == step) return true;
  for (auto& slot : g_steps) {
    CleanupStep empty = nullptr;
    if (slot.compare_exchange_strong(empty, step)) return true;
  }
  return false;
}

void RunCleanup() {
  for (auto& slot : g_steps) {
    if (CleanupStep step = slot.exchange(nullptr)) step();
  }
}

}  // namespace orderkit::platform
