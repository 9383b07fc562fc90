#include "shell/one_per_folder.h"

#include <unistd.h>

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
  switch (lock.Take(".")) {
    case platform::FolderLock::Result::kHeld:
      // No other program works here now: what one left when it was killed
      // outright (a rewrite between naming and renaming its temporary file,
      // a printout) holds the order and card number, and goes.
      platform::RemoveFile(kProfileTempFile);
      platform::RemoveFile(kPrintOutFile);
      return true;
    case platform::FolderLock::Result::kBusy:
      std::fputs(FolderBusyText(CurrentFolder()).c_str(), stderr);
      return false;
    case platform::FolderLock::Result::kFailed:
      std::fputs(FolderLockFailedText(CurrentFolder(), lock.error()).c_str(), stderr);
      return false;
  }
  return false;
}

}  // namespace orderkit
