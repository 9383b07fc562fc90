// The TLS library is loaded, not linked: what the user is told when it is
// missing or is not the OpenSSL we need, and that the system's one binds.
#include "serial/net/tls_library.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace orderkit::serial {
namespace {

TEST(TlsLibrary, AMissingOrForeignLibraryIsRefusedWithTheFileAndThePackageToInstall) {
  const struct {
    const char* ssl;
    const char* crypto;
    std::vector<std::string> said;
  } cases[] = {
      {"libssl.so.3",
       "libcrypto-none.so.3",
       {"TLS library libcrypto-none.so.3 not found", "install libssl3"}},
      {"libssl-none.so.3",
       "libcrypto.so.3",
       {"TLS library libssl-none.so.3 not found", "cannot open shared object file",
        "install libssl3"}},
      // A library that loads but is no OpenSSL 3.
      {"libm.so.6",
       "libm.so.6",
       {"TLS library libm.so.6 has no TLS_client_method (OpenSSL 3 is needed)", "install libssl3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ssl + std::string(" ") + c.crypto);
    const auto loaded = LoadTlsLibrary(c.ssl, c.crypto);
    EXPECT_EQ(loaded.value, nullptr);
    EXPECT_EQ(loaded.error, ELIBACC);
    const std::string& reason = loaded.text;
    for (const std::string& s : c.said) EXPECT_NE(reason.find(s), std::string::npos) << reason;
  }
}

TEST(TlsLibrary, TheSystemsLibraryBindsEveryCallOnceForTheWholeRun) {
  const platform::OutcomeOf<const TlsLibrary*> loaded = Tls();
  const TlsLibrary* tls = loaded.value;
  ASSERT_NE(tls, nullptr) << loaded.text;
  EXPECT_TRUE(loaded);
  EXPECT_EQ(Tls().value, tls);
  SSL_CTX* ctx = tls->SSL_CTX_new(tls->TLS_client_method());
  ASSERT_NE(ctx, nullptr);
  tls->SSL_CTX_free(ctx);
}

}  // namespace
}  // namespace orderkit::serial
