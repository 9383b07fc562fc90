#pragma once
// The kinds of port a port value can name, in one table: each network
// scheme and the stream it gives, and last the tty, whose value is a device
// path. This is the only list of them: the port factory routes a value by
// its row, and an address is written back with its row's scheme.
//
// The in-process virtual device is not named by a value: the tests and the
// simulated modem hand the service its factory themselves.
#include <string>

#include "serial/net/net_address.h"

namespace orderkit::serial {

enum class PortBackend { kTty, kNet };

struct PortKind {
  const char* scheme;  // "rfc2217+tls", compared without regard to case; "" for the tty
  PortBackend backend;
  NetAddress::Kind net_kind;  // kNet: what the stream carries
  bool tls;                   // kNet: the stream runs over TLS
};

// Every kind, the tty's row last: it takes any value no scheme claims.
inline constexpr PortKind kPortKinds[] = {
    {"rfc2217", PortBackend::kNet, NetAddress::Kind::kRfc2217, false},
    {"socket", PortBackend::kNet, NetAddress::Kind::kRawTcp, false},
    {"rfc2217+tls", PortBackend::kNet, NetAddress::Kind::kRfc2217, true},
    {"socket+tls", PortBackend::kNet, NetAddress::Kind::kRawTcp, true},
    {"", PortBackend::kTty, NetAddress::Kind::kRawTcp, false},
};

// The row of `value`: the first whose "<scheme>://" it starts with.
const PortKind& FindPortKind(const std::string& value);

enum class NetValue {
  kPath,     // not a network value: a device path
  kAddress,  // a well-formed network address
  kBad,      // a network scheme with a host or port we cannot use
};

NetValue ParseNetAddress(const std::string& value, NetAddress& out);

// "rfc2217://host:port" again, for notes and messages.
std::string FormatNetAddress(const NetAddress& address);

}  // namespace orderkit::serial
