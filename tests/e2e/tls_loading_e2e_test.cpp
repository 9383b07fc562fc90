// The programs that may meet a TLS port load OpenSSL when one is used
// (their TLS road is tested with the real programs in net_port_e2e_test):
// none of them needs it to start, so none names it among the libraries the
// dynamic loader must map and bind at every start.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/product_fixture.h"

namespace orderkit::e2e {
namespace {

// The dynamic section of a program, as readelf shows it.
std::string DynamicSection(const fs::path& program) {
  std::string out;
  FILE* p = popen(("readelf -d '" + program.string() + "' 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int rc = pclose(p);
  if (rc != 0) out += "\nreadelf failed (package binutils)";
  return out;
}

TEST(TlsLoading, NoProgramLinksTheTlsLibraries) {
  for (const char* name : {"orderkit", "zsend", "modemsim"}) {
    SCOPED_TRACE(name);
    const std::string dynamic = DynamicSection(kBinaryDir / name);
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("libc.so.6"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libssl"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libcrypto"), std::string::npos) << dynamic;
  }
}

}  // namespace
}  // namespace orderkit::e2e
