/*
 * Sorts a port value into a row of kPortKinds and turns network values into addresses and back.
 * FindPortKind picks the row, ParseNetAddress cuts off that row's scheme and leaves the rest to
 * ParseHostPort, and FormatNetAddress searches the same table by stream kind and TLS flag.
 */
#include "serial/ports/port_kinds.h"

#include <iterator>

namespace orderkit::serial {

namespace {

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

const PortKind& FindPortKind(const std::string& value) {
  for (const PortKind& kind : kPortKinds) {
    if (kind.backend == PortBackend::kTty || HasScheme(value, kind.scheme)) return kind;
  }
  return kPortKinds[std::size(kPortKinds) - 1];
}

NetValue ParseNetAddress(const std::string& value, NetAddress& out) {
  const PortKind& kind = FindPortKind(value);
  if (kind.backend != PortBackend::kNet) return NetValue::kPath;
  NetAddress a;
  a.kind = kind.net_kind;
  a.tls = kind.tls;
  // The 3 skips "://". A bad host or port leaves `out` untouched.
  if (!ParseHostPort(value.substr(std::string(kind.scheme).size() + 3), a)) return NetValue::kBad;
  out = a;
  return NetValue::kAddress;
}

std::string FormatNetAddress(const NetAddress& address) {
  std::string scheme;
  for (const PortKind& kind : kPortKinds) {
    if (kind.backend == PortBackend::kNet && kind.net_kind == address.kind &&
        kind.tls == address.tls) {
      scheme = kind.scheme;
      break;
    }
  }
  return scheme + "://" + FormatHostPort(address);
}

}  // namespace orderkit::serial
