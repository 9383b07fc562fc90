#include "tools/modemsim/tls_listen.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

#include "serial/net/tls_library.h"

namespace orderkit::modemsim {

namespace {

using serial::TlsLibrary;

std::string LastReason(const TlsLibrary& tls) {
  const std::string reason = serial::LastTlsReason(tls);
  return reason.empty() ? "TLS error" : reason;
}

class Session final : public TlsSession {
 public:
  Session(const TlsLibrary& tls, SSL* ssl) : tls_(tls), ssl_(ssl) {}
  ~Session() override {
    tls_.SSL_shutdown(ssl_);
    tls_.SSL_free(ssl_);
  }
  ssize_t Read(char* buf, size_t size) override {
    tls_.ERR_clear_error();
    const int n = tls_.SSL_read(ssl_, buf, static_cast<int>(size));
    return n > 0 ? n : Failed(n, true);
  }
  ssize_t Write(const char* buf, size_t size) override {
    tls_.ERR_clear_error();
    const int n = tls_.SSL_write(ssl_, buf, static_cast<int>(size));
    return n > 0 ? n : Failed(n, false);
  }

 private:
  ssize_t Failed(int n, bool reading) {
    const int e = tls_.SSL_get_error(ssl_, n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      errno = EAGAIN;
      return -1;
    }
    if (reading && (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && errno == 0))) return 0;
    errno = EIO;
    return -1;
  }
  const TlsLibrary& tls_;
  SSL* ssl_;
};

}  // namespace

// The library is loaded by the first Load, when the simulator is told to
// listen with TLS.
struct TlsServer::Impl {
  const TlsLibrary* tls = nullptr;
  SSL_CTX* ctx = nullptr;
};

TlsServer::TlsServer() : impl_(std::make_unique<Impl>()) {}

TlsServer::~TlsServer() {
  if (impl_->ctx) impl_->tls->SSL_CTX_free(impl_->ctx);
}

bool TlsServer::Load(const std::string& cert_file, const std::string& key_file,
                     std::string& error) {
  const platform::OutcomeOf<const TlsLibrary*> loaded = serial::Tls();
  if (!loaded) {
    error = loaded.text;
    return false;
  }
  const TlsLibrary* tls = loaded.value;
  SSL_CTX* ctx = tls->SSL_CTX_new(tls->TLS_server_method());
  if (!ctx) {
    error = "cannot set up TLS: " + LastReason(*tls);
    return false;
  }
  tls->SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  // A partial write is repeated later with the same bytes at the front of
  // what is pending, wherever that string has moved.
  tls->SSL_CTX_ctrl(ctx, SSL_CTRL_MODE,
                    SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
  if (tls->SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1 ||
      tls->SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      tls->SSL_CTX_check_private_key(ctx) != 1) {
    error = "cannot use the TLS certificate " + cert_file + " with its key: " + LastReason(*tls);
    tls->SSL_CTX_free(ctx);
    return false;
  }
  if (impl_->ctx) impl_->tls->SSL_CTX_free(impl_->ctx);
  impl_->tls = tls;
  impl_->ctx = ctx;
  return true;
}

std::unique_ptr<TlsSession> TlsServer::Accept(int fd, int bound_ms, std::string& error) {
  if (!impl_->ctx) {
    error = "no TLS certificate loaded";
    return nullptr;
  }
  const TlsLibrary& tls = *impl_->tls;
  SSL* ssl = tls.SSL_new(impl_->ctx);
  if (!ssl || tls.SSL_set_fd(ssl, fd) != 1) {
    if (ssl) tls.SSL_free(ssl);
    error = "cannot set up TLS: " + LastReason(tls);
    return nullptr;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  for (;;) {
    tls.ERR_clear_error();
    const int r = tls.SSL_accept(ssl);
    if (r == 1) return std::make_unique<Session>(tls, ssl);
    const int e = tls.SSL_get_error(ssl, r);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && left > 0) {
      pollfd p{fd, static_cast<short>(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
      ::poll(&p, 1, static_cast<int>(left));
      continue;
    }
    error = left > 0 ? "TLS handshake failed: " + LastReason(tls) : "no TLS handshake in time";
    tls.SSL_free(ssl);
    return nullptr;
  }
}

}  // namespace orderkit::modemsim
