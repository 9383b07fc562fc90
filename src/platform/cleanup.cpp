#include "platform/cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace orderkit::platform {

namespace {

// Lock-free slots, so that a signal handler may take steps out of them
// while the program adds one.
constexpr int kSlots = 8;
std::atomic<CleanupStep> g_steps[kSlots];
static_assert(std::atomic<CleanupStep>::is_always_lock_free);

// The files of RemoveAtCleanup: the folder's descriptor (set last, so a
// handler that sees it sees the names) and the names.
constexpr int kFiles = 4;
std::atomic<const char*> g_files[kFiles];
std::atomic<int> g_folder{-1};
static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void RemoveFiles() {
  const int folder = g_folder.load();
  if (folder < 0) return;
  for (const auto& slot : g_files) {
    if (const char* name = slot.load()) ::unlinkat(folder, name, 0);
  }
}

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

bool RemoveAtCleanup(const std::string& folder, std::initializer_list<const char*> names) {
  if (names.size() > kFiles) {
    errno = EINVAL;
    return false;
  }
  // O_PATH: a folder its user may enter and write but not read will do.
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int i = 0;
  for (const char* name : names) g_files[i++].store(name);
  if (const int old = g_folder.exchange(fd); old >= 0) ::close(old);
  return AddCleanupStep(RemoveFiles);
}

}  // namespace orderkit::platform
