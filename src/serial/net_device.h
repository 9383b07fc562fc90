#pragma once
// Network serial ports behind the device interface, and the factory that
// turns a port value into a device.
//
// RFC 2217 (rfc2217://): line settings, DTR and RTS go to the server as
// COM-PORT-OPTION commands, flushes as PURGE-DATA, and the modem lines come
// from its NOTIFY-MODEMSTATE. A server that does not say whether it drives
// DTR (a serial server in front of a pseudo-terminal or a three-wire port)
// has no modem lines to report: its lines are looped back as on a local
// pseudo-terminal (DSR and DCD follow our DTR, CTS our RTS).
//
// Raw TCP (socket://): bytes as they are, the lines always looped back.
//
// Either over TLS (rfc2217+tls://, socket+tls://): the same bytes through
// an encrypted, verified stream (tls_stream.h); nothing above it changes.
//
// Both: a connection that is lost, or a Telnet stream that breaks, reads as
// an unplugged line: Read and Write fail with -EIO and every modem line is
// off. Reopening the port connects again.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "serial/device.h"
#include "serial/net_address.h"
#include "serial/net_connect.h"
#include "serial/termios_device.h"
#include "serial/tls_stream.h"

namespace orderkit::serial {

// A device over an established connection: RFC 2217 when it carries a
// codec, raw TCP otherwise.
std::unique_ptr<Device> MakeNetDevice(NetConnection connection);

// Why a port could not be opened, for the trace: port number and text.
using NetNote = std::function<void(int port, const std::string& text)>;

// Port values from `map`: a network address opens a network port, anything
// else the termios device of that path.
class PortDeviceFactory final : public DeviceFactory {
 public:
  // Paths go to `ttys` (its own rules and notes), or to a termios factory
  // with the default rules.
  PortDeviceFactory(PortMap map, std::unique_ptr<TermiosDeviceFactory> ttys, NetWaiting waiting,
                    NetNote note = nullptr);
  PortDeviceFactory(PortMap map, NetWaiting waiting, NetNote note = nullptr);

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

  PortMap map_;
  std::unique_ptr<TermiosDeviceFactory> termios_;
  NetWaiting waiting_;
  NetNote note_;
  std::map<int, std::string> reasons_;  // network ports
  std::shared_ptr<TlsClient> tls_ = std::make_shared<TlsClient>();
  std::set<int> warned_plain_;  // plain ports beyond this machine, told once
};

}  // namespace orderkit::serial
