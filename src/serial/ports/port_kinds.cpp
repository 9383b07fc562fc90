#include "serial/ports/port_kinds.h"

namespace orderkit::serial {

namespace {

constexpr PortKind kKinds[] = {
    {"rfc2217", PortBackend::kNet, NetAddress::Kind::kRfc2217, false},
    {"socket", PortBackend::kNet, NetAddress::Kind::kRawTcp, false},
    {"rfc2217+tls", PortBackend::kNet, NetAddress::Kind::kRfc2217, true},
    {"socket+tls", PortBackend::kNet, NetAddress::Kind::kRawTcp, true},
    {"", PortBackend::kTty, NetAddress::Kind::kRawTcp, false},
};

// Whether `value` starts with "<scheme>://", the scheme without regard to case.
bool HasScheme(const std::string& value, const std::string& scheme) {
  const std::string prefix = scheme + "://";
  if (value.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::span<const PortKind> PortKinds() { return kKinds; }

const PortKind& FindPortKind(const std::string& value) {
  for (const PortKind& kind : kKinds) {
    if (kind.backend == PortBackend::kTty || HasScheme(value, kind.scheme)) return kind;
  }
  return kKinds[std::size(kKinds) - 1];
}

NetValue ParseNetAddress(const std::string& value, NetAddress& out) {
  const PortKind& kind = FindPortKind(value);
  if (kind.backend != PortBackend::kNet) return NetValue::kPath;
  NetAddress a;
  a.kind = kind.net_kind;
  a.tls = kind.tls;
  if (!ParseHostPort(value.substr(std::string(kind.scheme).size() + 3), a)) return NetValue::kBad;
  out = a;
  return NetValue::kAddress;
}

std::string FormatNetAddress(const NetAddress& address) {
  std::string scheme;
  for (const PortKind& kind : kKinds) {
    if (kind.backend == PortBackend::kNet && kind.net_kind == address.kind &&
        kind.tls == address.tls) {
      scheme = kind.scheme;
      break;
    }
  }
  return scheme + "://" + FormatHostPort(address);
}

}  // namespace orderkit::serial
