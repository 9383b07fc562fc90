#include "serial/ports/port_device_factory.h"

#include <cerrno>

#include "serial/net/net_address.h"
#include "serial/net/net_device.h"
#include "serial/ports/port_kinds.h"

namespace orderkit::serial {

PortDeviceFactory::PortDeviceFactory(SharedPortMap map, std::unique_ptr<TermiosDeviceFactory> ttys,
                                     NetWaiting waiting, PortReport* report)
    : map_(std::move(map)),
      termios_(ttys ? std::move(ttys) : std::make_unique<TermiosDeviceFactory>(map_)),
      waiting_(std::move(waiting)),
      report_(report) {}

PortDeviceFactory::PortDeviceFactory(SharedPortMap map, NetWaiting waiting, PortReport* report)
    : PortDeviceFactory(std::move(map), nullptr, std::move(waiting), report) {}

std::string PortDeviceFactory::Value(int port) const {
  return map_ ? map_->Value(port) : DefaultPortPath(port);
}

bool PortDeviceFactory::IsNetwork(int port) const {
  return FindPortKind(Value(port)).backend == PortBackend::kNet;
}

std::string PortDeviceFactory::Reason(int port) const {
  if (!IsNetwork(port)) return termios_->Note(port).reason;
  const auto it = reasons_.find(port);
  return it == reasons_.end() ? "" : it->second;
}

void PortDeviceFactory::NoteBadAddress(int port, const std::string& value) {
  // The quick probe meets a bad value first, and again at every step of
  // the service: the trace says it once.
  static const std::string kWhy = "not a network port address (HOST:PORT)";
  std::string& reason = reasons_[port];
  if (reason == kWhy) return;
  reason = kWhy;
  if (report_) report_->Note(port, value + ": " + kWhy + "; port absent");
}

int PortDeviceFactory::Probe(int port, bool thorough) {
  NetAddress address;
  switch (ParseNetAddress(Value(port), address)) {
    case NetValue::kPath:
      return termios_->Probe(port, thorough);
    case NetValue::kBad:
      NoteBadAddress(port, Value(port));
      return EINVAL;
    case NetValue::kAddress:
      break;
  }
  if (!thorough) return 0;
  int err = 0;
  std::unique_ptr<Device> dev = Open(port, err);
  return dev ? 0 : err;
}

std::unique_ptr<Device> PortDeviceFactory::Open(int port, int& err) {
  const std::string value = Value(port);
  NetAddress address;
  switch (ParseNetAddress(value, address)) {
    case NetValue::kPath:
      return termios_->Open(port, err);
    case NetValue::kBad:
      err = EINVAL;
      NoteBadAddress(port, value);
      return nullptr;
    case NetValue::kAddress:
      break;
  }
  NetConnection connection;
  if (const platform::Outcome connected = ConnectNet(address, waiting_, connection, tls_);
      !connected) {
    err = connected.error;
    const std::string& why = connected.text;
    reasons_[port] = why;
    if (report_) report_->Note(port, FormatNetAddress(address) + ": " + why + "; port absent");
    return nullptr;
  }
  reasons_.erase(port);
  if (!address.tls && !IsLoopbackHost(address.host) && warned_plain_.insert(port).second &&
      report_) {
    report_->Note(port, FormatNetAddress(address) +
                            ": the line is not encrypted, the order crosses the network as it is "
                            "(a +tls:// port encrypts it)");
  }
  return MakeNetDevice(std::move(connection));
}

}  // namespace orderkit::serial
