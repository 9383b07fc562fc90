#pragma once
// The service's devices for the ports of the settings: each port's value
// goes to the backend its row of the port kinds names (port_kinds.h), a
// network port to a connection (serial/net), a device path to the termios
// backend (serial/tty).
#include <map>
#include <memory>
#include <set>
#include <string>

#include "serial/device.h"
#include "serial/net/net_connect.h"
#include "serial/net/tls_stream.h"
#include "serial/port_report.h"
#include "serial/tty/termios_device.h"

namespace orderkit::serial {

// Port values from `map`: a network address opens a network port, anything
// else the termios device of that path.
class PortDeviceFactory final : public DeviceFactory {
 public:
  // Paths go to `ttys` (its own rules and notes), or to a termios factory
  // with the default rules. `report` is told why a network port could not
  // be opened; it may be null.
  PortDeviceFactory(SharedPortMap map, std::unique_ptr<TermiosDeviceFactory> ttys,
                    NetWaiting waiting, PortReport* report = nullptr);
  PortDeviceFactory(SharedPortMap map, NetWaiting waiting, PortReport* report = nullptr);

  // A network port: the quick probe only checks the value (connecting is
  // left to Open); the thorough one connects and hangs up again.
  int Probe(int port, bool thorough) override;
  std::unique_ptr<Device> Open(int port, int& err) override;

  // The files of the TLS ports (+tls://); none set: the system's trust
  // store and no client certificate. They are read at the first TLS
  // connection and kept for the factory's life.
  void SetTls(TlsSettings tls) { tls_ = std::make_shared<TlsClient>(std::move(tls)); }

  // Why the last thorough Probe or Open of the port found it unusable, in a
  // few words; "" when nothing was worth saying.
  std::string Reason(int port) const;

 private:
  bool IsNetwork(int port) const;
  void NoteBadAddress(int port, const std::string& value);

  std::string Value(int port) const;

  SharedPortMap map_;
  std::unique_ptr<TermiosDeviceFactory> termios_;
  NetWaiting waiting_;
  PortReport* report_;
  std::map<int, std::string> reasons_;  // network ports
  std::shared_ptr<TlsClient> tls_ = std::make_shared<TlsClient>();
  std::set<int> warned_plain_;  // plain ports beyond this machine, told once
};

}  // namespace orderkit::serial
