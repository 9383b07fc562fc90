#include "serial/net/tls_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <type_traits>
#include <utility>

#ifndef ORDERKIT_TLS_PACKAGE
#define ORDERKIT_TLS_PACKAGE "libssl3"
#endif

namespace orderkit::serial {

namespace {

// dlerror's text without the file name it repeats ("libx.so: cannot open
// shared object file: ..." becomes "cannot open shared object file: ...").
std::string LoaderError(const std::string& name) {
  const char* e = ::dlerror();
  std::string text = e ? e : "unknown error";
  if (text.compare(0, name.size() + 2, name + ": ") == 0) text.erase(0, name.size() + 2);
  return text;
}

}  // namespace

platform::OutcomeOf<std::unique_ptr<TlsLibrary>> LoadTlsLibrary(const std::string& ssl_name,
                                                                const std::string& crypto_name) {
  const std::string install = ": install " ORDERKIT_TLS_PACKAGE;
  const auto missing = [](const std::string& reason) {
    return platform::Outcome::Failed(ELIBACC, reason);
  };
  // Never closed: sessions and the callbacks OpenSSL holds live as long as
  // the program.
  void* crypto = ::dlopen(crypto_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!crypto) {
    return missing("TLS library " + crypto_name + " not found (" + LoaderError(crypto_name) + ")" +
                   install);
  }
  void* ssl = ::dlopen(ssl_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!ssl) {
    return missing("TLS library " + ssl_name + " not found (" + LoaderError(ssl_name) + ")" +
                   install);
  }
  auto tls = std::make_unique<TlsLibrary>();
  // Each name from libssl, else libcrypto (dlsym on a handle also looks in
  // the libraries it needs, but a libssl of another make may not need ours).
  std::string reason;
  const auto bind = [&](const char* name, auto& slot) {
    void* p = ::dlsym(ssl, name);
    if (!p) p = ::dlsym(crypto, name);
    if (!p) {
      reason = "TLS library " + ssl_name + " has no " + name + " (OpenSSL 3 is needed)" + install;
      return false;
    }
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
    return true;
  };
#define ORDERKIT_TLS_BIND(name) \
  if (!bind(#name, tls->name)) return missing(reason);
  ORDERKIT_TLS_CALLS(ORDERKIT_TLS_BIND)
#undef ORDERKIT_TLS_BIND
  return {{}, std::move(tls)};
}

platform::OutcomeOf<const TlsLibrary*> Tls() {
  static const platform::OutcomeOf<std::unique_ptr<TlsLibrary>> library =
      LoadTlsLibrary("libssl.so.3", "libcrypto.so.3");
  if (!library) return static_cast<const platform::Outcome&>(library);
  return {{}, library.value.get()};
}

void StopTlsThread() {
  if (const platform::OutcomeOf<const TlsLibrary*> tls = Tls()) tls.value->OPENSSL_thread_stop();
}

std::string LastTlsReason(const TlsLibrary& tls) {
  unsigned long last = 0;
  while (const unsigned long e = tls.ERR_get_error()) last = e;
  if (last == 0) return "";
  const char* reason = tls.ERR_reason_error_string(last);
  return reason ? reason : "error " + std::to_string(ERR_GET_REASON(last));
}

}  // namespace orderkit::serial
