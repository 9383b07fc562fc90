/*
 * Splits a host and port out of one string and joins them again. A colon in the host marks IPv6
 * throughout: parsing admits one only inside brackets, and formatting adds the brackets when it
 * finds one. No name is looked up here.
 */
#include "serial/net/net_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace orderkit::serial {

namespace {

bool HostCharOk(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool ParsePort(const std::string& text, uint16_t& port) {
  // At most five digits keep n within 99999, so it cannot overflow before the range check; "00080"
  // gives 80.
  if (text.empty() || text.size() > 5) return false;
  uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  if (n == 0 || n > 65535) return false;
  port = static_cast<uint16_t>(n);
  return true;
}

}  // namespace

bool ParseHostPort(const std::string& rest, NetAddress& out) {
  // Starts from `out` so that its kind and tls survive the final assignment.
  NetAddress a = out;
  std::string port_text;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      return false;
    }
    // For "[::1]:23" close is 4: the host is the 3 characters from index 1, the port starts at 6.
    a.host = rest.substr(1, close - 1);
    for (char c : a.host) {
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex && c != ':' && c != '.') return false;
    }
    if (a.host.find(':') == std::string::npos) return false;
    port_text = rest.substr(close + 2);
  } else {
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    a.host = rest.substr(0, colon);
    for (char c : a.host) {
      if (!HostCharOk(c)) return false;  // a bare IPv6 address needs its brackets
    }
    port_text = rest.substr(colon + 1);
  }
  if (a.host.empty() || !ParsePort(port_text, a.port)) return false;
  out = a;
  return true;
}

std::string FormatHostPort(const NetAddress& address) {
  const bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "::1" || host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  // Tests the parsed address, so a longer spelling such as "0:0:0:0:0:0:0:1" counts too; other
  // names fail both parses and give false.
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace orderkit::serial
