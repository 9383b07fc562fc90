#pragma once
// The names of the files the program reads and writes, all in the current
// directory. Names compare without regard to case, so each is spelled once.
#include "platform/folder_lock.h"

namespace orderkit {

inline constexpr char kSettingsFile[] = "TELVANE.INI";   // the settings, required
inline constexpr char kOrderFile[] = "TELVDLG.DAT";      // the order record
inline constexpr char kCommandFile[] = "comm.inp";       // the session command file
inline constexpr char kTraceFile[] = "MODEM.DMP";        // the modem trace of the service run
inline constexpr char kSlideFile[] = "SLIDE.INF";        // the slide sets of the wait window
inline constexpr char kTemplateFile[] = "ordprint.ctl";  // the print template
inline constexpr char kPrintOutFile[] = "print.out";     // the merged printout
inline constexpr char kProfileTempFile[] = "temp.tmp";   // an INI file's rewrite in progress

// Every file above and the folder lock, for the print dialog, which refuses
// them as print files.
inline constexpr const char* kProgramFiles[] = {
    kPrintOutFile, kOrderFile,       kSettingsFile,
    kTemplateFile, kCommandFile,     kSlideFile,
    kTraceFile,    kProfileTempFile, platform::FolderLock::kLockFileName};

}  // namespace orderkit
