#pragma once
// TLS for the simulator's TCP ports (--listen NAME=tls:HOST:PORT): the
// server's side, with a certificate and key it is given, so that tests and
// the demo can meet a virtual modem as ORDERKIT's socket+tls:// port.
#include <sys/types.h>

#include <memory>
#include <string>

namespace orderkit::modemsim {

// One caller's session: read and write as on a non-blocking socket (-1
// with errno EAGAIN when nothing can move; read's 0 is the caller's end).
class TlsSession {
 public:
  virtual ~TlsSession() = default;
  virtual ssize_t Read(char* buf, size_t size) = 0;
  virtual ssize_t Write(const char* buf, size_t size) = 0;
};

class TlsServer {
 public:
  TlsServer();
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // Takes the server's certificate chain and key (PEM). False with the
  // reason.
  bool Load(const std::string& cert_file, const std::string& key_file, std::string& error);

  // Makes the handshake on an accepted non-blocking socket (the socket
  // stays the caller's), waiting at most `bound_ms`. Null with the reason.
  std::unique_ptr<TlsSession> Accept(int fd, int bound_ms, std::string& error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orderkit::modemsim
