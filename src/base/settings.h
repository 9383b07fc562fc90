#pragma once
// Settings read from TELVANE.INI beyond the colours: the fall-back section
// "Defaults" and the device behind each serial and printer port.
#include <string>

#include "base/program_files.h"

namespace orderkit {

// A key from `section`, else from section "Defaults", else `def`.
// Returns whether either section had it.
bool ReadSetting(const std::string& section, const std::string& key, const std::string& def,
                 std::string& value);

// Device paths of the serial and printer ports: sections "Ports" (COM1 to
// COM4, default /dev/ttyS0..3) and "Printers" (LPT1 to LPT3, /dev/lp0..2).
std::string SerialDevicePath(int port);
// The folder of the serial ports' lock files: key "Lock Folder" of section
// "Ports"; "" (the default) means the system's.
std::string SerialLockFolder();
// The files of the TLS network ports: keys "TLS CA File", "TLS Certificate"
// and "TLS Key" of section "Ports" (PEM files; "" when not set).
struct PortTlsFiles {
  std::string ca_file, cert_file, key_file;
};
PortTlsFiles SerialTlsFiles();
std::string PrinterDevicePath(int printer);

}  // namespace orderkit
