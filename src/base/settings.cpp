#include "base/settings.h"

#include "base/profile.h"

namespace orderkit {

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

std::string PrinterDevicePath(int printer) {
  std::string value;
  const std::string n = std::to_string(printer);
  ReadProfile("Printers", "LPT" + n, "/dev/lp" + std::to_string(printer - 1), value, kSettingsFile);
  return value;
}

}  // namespace orderkit
