#include "base/settings.h"

#include "base/profile.h"

namespace orderkit {

bool ReadSetting(const std::string& section, const std::string& key, const std::string& def,
                 std::string& value) {
  if (ReadProfile(section, key, def, value, kSettingsFile)) return true;
  return ReadProfile("Defaults", key, def, value, kSettingsFile);
}

std::string SerialDevicePath(int port) {
  std::string value;
  const std::string n = std::to_string(port);
  ReadProfile("Ports", "COM" + n, "/dev/ttyS" + std::to_string(port - 1), value, kSettingsFile);
  return value;
}

std::string SerialLockFolder() {
  std::string value;
  ReadProfile("Ports", "Lock Folder", "", value, kSettingsFile);
  return value;
}

PortTlsFiles SerialTlsFiles() {
  PortTlsFiles files;
  ReadProfile("Ports", "TLS CA File", "", files.ca_file, kSettingsFile);
  ReadProfile("Ports", "TLS Certificate", "", files.cert_file, kSettingsFile);
  ReadProfile("Ports", "TLS Key", "", files.key_file, kSettingsFile);
  return files;
}

std::string PrinterDevicePath(int printer) {
  std::string value;
  const std::string n = std::to_string(printer);
  ReadProfile("Printers", "LPT" + n, "/dev/lp" + std::to_string(printer - 1), value, kSettingsFile);
  return value;
}

}  // namespace orderkit
