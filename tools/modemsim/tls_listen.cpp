#include "tools/modemsim/tls_listen.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>

namespace orderkit::modemsim {

namespace {

std::string LastReason() {
  unsigned long last = 0;
  while (const unsigned long e = ERR_get_error()) last = e;
  const char* reason = last ? ERR_reason_error_string(last) : nullptr;
  return reason ? reason : "TLS error";
}

class Session final : public TlsSession {
 public:
  explicit Session(SSL* ssl) : ssl_(ssl) {}
  ~Session() override {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
  }
  ssize_t Read(char* buf, size_t size) override {
    ERR_clear_error();
    const int n = SSL_read(ssl_, buf, static_cast<int>(size));
    return n > 0 ? n : Failed(n, true);
  }
  ssize_t Write(const char* buf, size_t size) override {
    ERR_clear_error();
    const int n = SSL_write(ssl_, buf, static_cast<int>(size));
    return n > 0 ? n : Failed(n, false);
  }

 private:
  ssize_t Failed(int n, bool reading) {
    const int e = SSL_get_error(ssl_, n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      errno = EAGAIN;
      return -1;
    }
    if (reading && (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && errno == 0))) return 0;
    errno = EIO;
    return -1;
  }
  SSL* ssl_;
};

}  // namespace

struct TlsServer::Impl {
  SSL_CTX* ctx = nullptr;
};

TlsServer::TlsServer() : impl_(std::make_unique<Impl>()) {}

TlsServer::~TlsServer() {
  if (impl_->ctx) SSL_CTX_free(impl_->ctx);
}

bool TlsServer::Load(const std::string& cert_file, const std::string& key_file,
                     std::string& error) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) {
    error = "cannot set up TLS: " + LastReason();
    return false;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // A partial write is repeated later with the same bytes at the front of
  // what is pending, wherever that string has moved.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    error = "cannot use the TLS certificate " + cert_file + " with its key: " + LastReason();
    SSL_CTX_free(ctx);
    return false;
  }
  if (impl_->ctx) SSL_CTX_free(impl_->ctx);
  impl_->ctx = ctx;
  return true;
}

std::unique_ptr<TlsSession> TlsServer::Accept(int fd, int bound_ms, std::string& error) {
  if (!impl_->ctx) {
    error = "no TLS certificate loaded";
    return nullptr;
  }
  SSL* ssl = SSL_new(impl_->ctx);
  if (!ssl || SSL_set_fd(ssl, fd) != 1) {
    if (ssl) SSL_free(ssl);
    error = "cannot set up TLS: " + LastReason();
    return nullptr;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  for (;;) {
    ERR_clear_error();
    const int r = SSL_accept(ssl);
    if (r == 1) return std::make_unique<Session>(ssl);
    const int e = SSL_get_error(ssl, r);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && left > 0) {
      pollfd p{fd, static_cast<short>(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
      ::poll(&p, 1, static_cast<int>(left));
      continue;
    }
    error = left > 0 ? "TLS handshake failed: " + LastReason() : "no TLS handshake in time";
    SSL_free(ssl);
    return nullptr;
  }
}

}  // namespace orderkit::modemsim
