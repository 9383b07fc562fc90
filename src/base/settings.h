#pragma once
// Settings read from TELVANE.INI beyond the colours: the fall-back section
// "Defaults" and the device behind each serial and printer port.
#include <string>

#include "base/program_files.h"

namespace orderkit {

// Device paths of the serial and printer ports: sections "Ports" (COM1 to
// COM4, default /dev/ttyS0..3) and "Printers" (LPT1 to LPT3, /dev/lp0..2).
std::string SerialDevicePath(int port);
// The folder of the serial ports' lock files: key "Lock Folder" of section
// "Ports"; "" (the default) means the system's.
std::string SerialLockFolder();
std::string PrinterDevicePath(int printer);

}  // namespace orderkit
