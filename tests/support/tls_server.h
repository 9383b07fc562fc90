#pragma once
// A TLS server of the test's own on 127.0.0.1 for one client, over OpenSSL
// with a certificate of the test PKI (tls_peers.h): the test says what it
// sends, record by record, and when it reads, so it can hold a record the
// client must read in parts, or a socket the client must wait on.
#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace orderkit::serial::testing {

class TlsServer {
 public:
  // `receive_buffer`: the accepted socket's SO_RCVBUF in bytes (0: the
  // kernel's own, which grows), so a client that writes fills it soon.
  TlsServer(const std::string& cert_file, const std::string& key_file, int receive_buffer = 0);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  uint16_t port() const { return port_; }

  // Waits for the client's connection and handshake (bounded); false with
  // `error` saying why.
  bool Ready(std::string& error);
  // Sends `bytes` as one TLS record each (up to 16 KiB), all in one go.
  bool Send(const std::string& bytes);
  // Reads until `want` bytes have come or `timeout_ms` of real time passed.
  std::string Read(size_t want, int timeout_ms);

 private:
  struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
  };
  struct CtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  };
  void Accept();
  // Waits for the socket after a call that wants `e`; false past the deadline.
  bool WaitFor(int e, int64_t deadline_ms);

  uint16_t port_ = 0;
  platform::UniqueFd listener_, client_;
  std::unique_ptr<SSL_CTX, CtxFree> ctx_;
  std::unique_ptr<SSL, SslFree> ssl_;
  std::string error_;
  bool handshaken_ = false;
  std::thread accept_;
};

}  // namespace orderkit::serial::testing
