/*
 * Checks how the text a user gives for a port is sorted into a network address, a malformed
 * address or a device path. The first tests run tables of literal values through ParseNetAddress
 * and, for good ones, back through FormatNetAddress. The later ones walk kPortKinds itself, so
 * they follow the table as it changes, and check that FindPortKind agrees with the parser.
 */
#include "serial/ports/port_kinds.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "serial/net/net_address.h"

namespace orderkit::serial {
namespace {

TEST(NetAddress, ParsesPortValues) {
  using K = NetAddress::Kind;
  struct Case {
    const char* value;
    // Decides whether the rest of the row counts: for kPath and kBad the remaining fields are
    // fillers that the loop does not compare.
    NetValue result;
    K kind;
    const char* host;
    uint16_t port;
  };
  // A value without a known scheme is a path, but once a scheme matches, a faulty remainder is
  // kBad and does not fall back to a path. Ports run from 1 to 65535, and an IPv6 host needs
  // brackets, since in ::1:7000 the port cannot be told from the address.
  const std::vector<Case> cases = {
      {"rfc2217://127.0.0.1:7000", NetValue::kAddress, K::kRfc2217, "127.0.0.1", 7000},
      {"RFC2217://serial-server.example:2217", NetValue::kAddress, K::kRfc2217,
       "serial-server.example", 2217},
      {"socket://[::1]:65535", NetValue::kAddress, K::kRawTcp, "::1", 65535},
      {"Socket://localhost:1", NetValue::kAddress, K::kRawTcp, "localhost", 1},
      {"/dev/ttyS0", NetValue::kPath, K::kRawTcp, "", 0},
      {"dev/COM2", NetValue::kPath, K::kRawTcp, "", 0},
      {"", NetValue::kPath, K::kRawTcp, "", 0},
      {"rfc2217://host", NetValue::kBad, K::kRawTcp, "", 0},
      {"rfc2217://host:0", NetValue::kBad, K::kRawTcp, "", 0},
      {"rfc2217://host:65536", NetValue::kBad, K::kRawTcp, "", 0},
      {"rfc2217://host:12x", NetValue::kBad, K::kRawTcp, "", 0},
      {"rfc2217://:7000", NetValue::kBad, K::kRawTcp, "", 0},
      {"socket://::1:7000", NetValue::kBad, K::kRawTcp, "", 0},
      {"socket://[::1]7000", NetValue::kBad, K::kRawTcp, "", 0},
      {"socket://[host]:7000", NetValue::kBad, K::kRawTcp, "", 0},
      {"socket://a b:7000", NetValue::kBad, K::kRawTcp, "", 0},
      {"socket://host:7000/path", NetValue::kBad, K::kRawTcp, "", 0},
  };
  for (const auto& c : cases) {
    NetAddress a;
    const NetValue r = ParseNetAddress(c.value, a);
    EXPECT_EQ(r, c.result) << c.value;
    if (r == NetValue::kAddress) {
      EXPECT_EQ(a.kind, c.kind) << c.value;
      EXPECT_EQ(a.host, c.host) << c.value;
      EXPECT_EQ(a.port, c.port) << c.value;
    }
  }
  NetAddress a;
  ASSERT_EQ(ParseNetAddress("socket://[::1]:7000", a), NetValue::kAddress);
  // Parsing strips the brackets from the host, so formatting has to put them back for the result
  // to parse again.
  EXPECT_EQ(FormatNetAddress(a), "socket://[::1]:7000");
}

TEST(NetAddress, TlsSchemesNameTheSameAddressesOverTls) {
  struct Case {
    const char* value;
    NetValue result;
    NetAddress::Kind kind;
    bool tls;
    // Schemes match in any case but are written back in lower case.
    const char* formatted;
  };
  using K = NetAddress::Kind;
  const std::vector<Case> cases = {
      {"rfc2217+tls://127.0.0.1:7000", NetValue::kAddress, K::kRfc2217, true,
       "rfc2217+tls://127.0.0.1:7000"},
      {"SOCKET+TLS://[::1]:7000", NetValue::kAddress, K::kRawTcp, true, "socket+tls://[::1]:7000"},
      {"rfc2217://host:1", NetValue::kAddress, K::kRfc2217, false, "rfc2217://host:1"},
      {"rfc2217+tls://host", NetValue::kBad, K::kRawTcp, false, ""},
      {"socket+tls://", NetValue::kBad, K::kRawTcp, false, ""},
      {"socket+ssl://host:1", NetValue::kPath, K::kRawTcp, false, ""},
      {"tls://host:1", NetValue::kPath, K::kRawTcp, false, ""},
  };
  for (const auto& c : cases) {
    NetAddress a;
    const NetValue r = ParseNetAddress(c.value, a);
    EXPECT_EQ(r, c.result) << c.value;
    if (r != NetValue::kAddress) continue;
    EXPECT_EQ(a.kind, c.kind) << c.value;
    EXPECT_EQ(a.tls, c.tls) << c.value;
    EXPECT_EQ(FormatNetAddress(a), c.formatted) << c.value;
  }
}

// Each network row is reached by its own scheme and written back with it,
// so a row added to the table is a port value both ways.
TEST(PortKinds, EveryNetworkSchemeParsesAndFormatsBackToItself) {
  int rows = 0;
  for (const PortKind& kind : kPortKinds) {
    if (kind.backend != PortBackend::kNet) continue;
    ++rows;
    const std::string value = std::string(kind.scheme) + "://host:7";
    NetAddress a;
    ASSERT_EQ(ParseNetAddress(value, a), NetValue::kAddress) << value;
    EXPECT_EQ(a.kind, kind.net_kind) << value;
    EXPECT_EQ(a.tls, kind.tls) << value;
    EXPECT_EQ(FormatNetAddress(a), value);
    // Comparing addresses proves the lookup returns the table's own row, and that a plain scheme
    // does not claim its +tls sibling.
    EXPECT_EQ(&FindPortKind(value), &kind) << value;
  }
  // Without this the test would pass even if the loop skipped every row.
  EXPECT_GT(rows, 0);
}

TEST(PortKinds, AValueNoSchemeClaimsIsATtyPath) {
  for (const char* value : {"/dev/ttyS0", "dev/COM2", "", "tls://host:1", "rfc2217:/host:1"}) {
    EXPECT_EQ(FindPortKind(value).backend, PortBackend::kTty) << value;
  }
  // The fallback row has to stay last; a network row appended after it fails here.
  EXPECT_EQ(std::end(kPortKinds)[-1].backend, PortBackend::kTty);
}

}  // namespace
}  // namespace orderkit::serial
