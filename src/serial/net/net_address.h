#pragma once
// Where a network serial port is: its host and TCP port, and what the
// stream carries: Telnet with the COM port control option (a serial server)
// or bytes as they are (e.g. a virtual modem), either over TLS. The scheme
// of a port value that gives them is in the table of port kinds
// (serial/ports/port_kinds.h); here is the "HOST:PORT" after it. HOST is a
// name, an IPv4 address or an IPv6 address in brackets ("[::1]").
#include <cstdint>
#include <string>

namespace orderkit::serial {

struct NetAddress {
  enum class Kind { kRfc2217, kRawTcp };
  Kind kind = Kind::kRawTcp;
  std::string host;  // without the brackets of an IPv6 address
  uint16_t port = 0;
  bool tls = false;  // the stream runs over TLS
};

// Reads "HOST:PORT" into the host and port of `out`; false, `out` as it
// was, when the host or port is not one we can use.
bool ParseHostPort(const std::string& rest, NetAddress& out);

// "host:port" again, an IPv6 host in its brackets.
std::string FormatHostPort(const NetAddress& address);

// Whether the host is this machine's loopback (127.0.0.0/8, ::1 or
// "localhost"): what goes there never crosses a network.
bool IsLoopbackHost(const std::string& host);

}  // namespace orderkit::serial
