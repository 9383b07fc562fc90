#pragma once
// One ORDERKIT per folder. A second one in the same folder would store its
// order over the one the first is sending, and the first would upload it
// (with the second customer's card): so the program holds its folder from
// start to end, and a second one ends before it shows anything.
#include <string>

#include "platform/folder_lock.h"

namespace orderkit {

// Takes `lock` on the current folder, and then deletes what a program
// killed outright in it may have left: the temporary file of a rewrite
// (temp.tmp) and the printout (print.out), both holding the card number.
// When another program holds it, or it cannot be taken, nothing is deleted,
// the reason goes to standard error as one line naming the folder, and the
// result is false: the program is to end with status 1.
bool HoldThisFolder(platform::FolderLock& lock);

// That line for a folder held by another program, and for one that could
// not be locked for the reason `error` (an errno).
std::string FolderBusyText(const std::string& folder);
std::string FolderLockFailedText(const std::string& folder, int error);

}  // namespace orderkit
