#include "shell/one_per_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/program_files.h"
#include "platform/files.h"

namespace orderkit {

namespace {

std::string CurrentFolder() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("the current folder");
}

}  // namespace

std::string FolderBusyText(const std::string& folder) {
  return "orderkit: ORDERKIT is already running in this folder (" + folder +
         "); only one may run in a folder at a time\n";
}

std::string FolderLockFailedText(const std::string& folder, int error) {
  return "orderkit: cannot lock this folder (" + folder + "): " + std::strerror(error) + "\n";
}

bool HoldThisFolder(platform::FolderLock& lock) {
  const platform::Outcome taken = lock.Take(".");
  if (taken) {
    // No other program works here now: what one left when it was killed
    // outright (a rewrite between naming and renaming its temporary file,
    // a printout) holds the order and card number, and goes.
    static_cast<void>(platform::RemoveFile(kProfileTempFile));
    static_cast<void>(platform::RemoveFile(kPrintOutFile));
    return true;
  }
  if (taken.error == EWOULDBLOCK) {
    std::fputs(FolderBusyText(CurrentFolder()).c_str(), stderr);
  } else {
    std::fputs(FolderLockFailedText(CurrentFolder(), taken.error).c_str(), stderr);
  }
  return false;
}

}  // namespace orderkit
