#include "support/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

namespace orderkit::serial::testing {

namespace {

constexpr int kHandshakeMs = 5000;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string SslReason() {
  const unsigned long e = ERR_get_error();
  const char* reason = e ? ERR_reason_error_string(e) : nullptr;
  return reason ? reason : "unknown error";
}

}  // namespace

TlsServer::TlsServer(const std::string& cert_file, const std::string& key_file,
                     int receive_buffer) {
  ctx_.reset(SSL_CTX_new(TLS_server_method()));
  if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_.get(), cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    error_ = "cannot load the server certificate: " + SslReason();
    return;
  }
  listener_ = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Set before listen, so the window the connection offers is this small.
  if (receive_buffer > 0) {
    ::setsockopt(listener_.Get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_.Get(), 1) != 0 ||
      ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    error_ = "cannot listen on the loopback address";
    return;
  }
  port_ = ntohs(a.sin_port);
  accept_ = std::thread([this] { Accept(); });
}

TlsServer::~TlsServer() {
  if (accept_.joinable()) {
    ::shutdown(listener_.Get(), SHUT_RDWR);
    accept_.join();
  }
}

void TlsServer::Accept() {
  pollfd p{listener_.Get(), POLLIN, 0};
  if (::poll(&p, 1, kHandshakeMs) <= 0 || !(p.revents & POLLIN)) {
    error_ = "no client came";
    return;
  }
  client_ = platform::UniqueFd(
      ::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  ssl_.reset(client_.Valid() ? SSL_new(ctx_.get()) : nullptr);
  if (!ssl_ || SSL_set_fd(ssl_.get(), client_.Get()) != 1) {
    error_ = "cannot accept the client";
    return;
  }
  const int64_t deadline = NowMs() + kHandshakeMs;
  for (;;) {
    const int r = SSL_accept(ssl_.get());
    if (r == 1) break;
    if (!WaitFor(SSL_get_error(ssl_.get(), r), deadline)) {
      error_ = "handshake failed: " + SslReason();
      return;
    }
  }
  handshaken_ = true;
}

bool TlsServer::WaitFor(int e, int64_t deadline_ms) {
  if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
  pollfd p{client_.Get(), static_cast<short>(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
  const int64_t left = deadline_ms - NowMs();
  return left > 0 && ::poll(&p, 1, static_cast<int>(left)) > 0;
}

bool TlsServer::Ready(std::string& error) {
  if (accept_.joinable()) accept_.join();
  error = error_;
  return handshaken_;
}

bool TlsServer::Send(const std::string& bytes) {
  if (!handshaken_) return false;
  const int64_t deadline = NowMs() + kHandshakeMs;
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = SSL_write(ssl_.get(), bytes.data() + sent,
                            static_cast<int>(std::min<size_t>(bytes.size() - sent, 16384)));
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (!WaitFor(SSL_get_error(ssl_.get(), n), deadline)) {
      return false;
    }
  }
  return true;
}

std::string TlsServer::Read(size_t want, int timeout_ms) {
  std::string got;
  if (!handshaken_) return got;
  const int64_t deadline = NowMs() + timeout_ms;
  char buf[16384];
  while (got.size() < want) {
    const int n = SSL_read(ssl_.get(), buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
    } else if (!WaitFor(SSL_get_error(ssl_.get(), n), deadline)) {
      break;
    }
  }
  return got;
}

}  // namespace orderkit::serial::testing
