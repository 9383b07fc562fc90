#pragma once
// A port value that names a network serial port instead of a device path:
// "rfc2217://HOST:PORT" (a serial server speaking Telnet with the COM port
// control option) or "socket://HOST:PORT" (bytes as they are, e.g. a
// virtual modem). HOST is a name, an IPv4 address or an IPv6 address in
// brackets ("[::1]"). Schemes compare without regard to case. Either may
// run over TLS: "rfc2217+tls://HOST:PORT", "socket+tls://HOST:PORT".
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

enum class NetValue {
  kPath,     // not a network value: a device path
  kAddress,  // a well-formed network address
  kBad,      // a network scheme with a host or port we cannot use
};

NetValue ParseNetAddress(const std::string& value, NetAddress& out);

// "rfc2217://host:port" again, for notes and messages.
std::string FormatNetAddress(const NetAddress& address);

// Whether the host is this machine's loopback (127.0.0.0/8, ::1 or
// "localhost"): what goes there never crosses a network.
bool IsLoopbackHost(const std::string& host);

}  // namespace orderkit::serial
