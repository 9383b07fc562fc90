#include "serial/tls_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace orderkit::serial {

namespace {

struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};
using CtxPtr = std::unique_ptr<SSL_CTX, CtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// The reason of OpenSSL's latest error, without its codes and file names.
std::string LastSslReason() {
  unsigned long last = 0;
  while (const unsigned long e = ERR_get_error()) last = e;
  if (last == 0) return "";
  const char* reason = ERR_reason_error_string(last);
  return reason ? reason : "error " + std::to_string(ERR_GET_REASON(last));
}

// The socket under the session, moved with send(MSG_NOSIGNAL) and recv:
// OpenSSL's own socket BIO writes with write(), and a peer that is gone
// would then end the program with SIGPIPE.
int BioFd(BIO* b) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b))); }

int BioWrite(BIO* b, const char* data, int size) {
  BIO_clear_retry_flags(b);
  const ssize_t n = ::send(BioFd(b), data, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

int BioRead(BIO* b, char* data, int size) {
  BIO_clear_retry_flags(b);
  const ssize_t n = ::recv(BioFd(b), data, static_cast<size_t>(size), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(b);
  return static_cast<int>(n);
}

long BioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* SocketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m =
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "socket");
    if (m) {
      BIO_meth_set_write(m, BioWrite);
      BIO_meth_set_read(m, BioRead);
      BIO_meth_set_ctrl(m, BioCtrl);
    }
    return m;
  }();
  return method;
}

BIO* SocketBio(int fd) {
  BIO_METHOD* method = SocketMethod();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!bio) return nullptr;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  BIO_set_init(bio, 1);
  return bio;
}

class TlsStream final : public NetStream {
 public:
  TlsStream(platform::UniqueFd fd, CtxPtr ctx, SslPtr ssl)
      : fd_(std::move(fd)), ctx_(std::move(ctx)), ssl_(std::move(ssl)) {}

  int Fd() const override { return fd_.Get(); }

  ssize_t Recv(uint8_t* buf, size_t size) override {
    ERR_clear_error();
    const int n = SSL_read(ssl_.get(), buf, static_cast<int>(std::min<size_t>(size, 1 << 20)));
    if (n > 0) return n;
    return Failed(SSL_get_error(ssl_.get(), n), true);
  }

  ssize_t Send(const uint8_t* buf, size_t size) override {
    if (!Flush()) return -1;  // errno set: EAGAIN while the repeat waits
    if (size == 0) return 0;
    ERR_clear_error();
    const int n = SSL_write(ssl_.get(), buf, static_cast<int>(size));
    if (n > 0) return n;
    const int e = SSL_get_error(ssl_.get(), n);
    if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
      // Part of the record may be on the socket already: the bytes are
      // ours now, and the write is repeated as it was (Flush), from our
      // copy (the session accepts a moved buffer).
      retry_.assign(reinterpret_cast<const char*>(buf), size);
      retry_events_ = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
      return static_cast<ssize_t>(size);
    }
    return Failed(e, false);
  }

  bool Flush() override {
    if (retry_.empty()) return true;
    ERR_clear_error();
    const int n = SSL_write(ssl_.get(), retry_.data(), static_cast<int>(retry_.size()));
    if (n > 0) {
      retry_.clear();
      return true;
    }
    const int e = SSL_get_error(ssl_.get(), n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      retry_events_ = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    }
    Failed(e, false);
    return false;
  }

  short FlushEvents() const override { return retry_.empty() ? 0 : retry_events_; }

  bool Pending() const override { return SSL_pending(ssl_.get()) > 0; }

  void CloseSend() override {
    if (!error_.empty()) return;
    Flush();
    ERR_clear_error();
    SSL_shutdown(ssl_.get());
    ::shutdown(fd_.Get(), SHUT_WR);
  }

  std::string Error() const override { return error_; }

 private:
  ssize_t Failed(int e, bool reading) {
    switch (e) {
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
        errno = EAGAIN;
        return -1;
      case SSL_ERROR_ZERO_RETURN:
        if (reading) return 0;
        errno = EPIPE;
        return -1;
      case SSL_ERROR_SYSCALL:
        if (errno == 0 || errno == EAGAIN) {
          if (reading) return 0;  // the peer is gone without saying so
          errno = EPIPE;
        }
        return -1;
      default: {
        const std::string reason = LastSslReason();
        error_ = reason.empty() ? "TLS error" : reason;
        errno = EPROTO;
        return -1;
      }
    }
  }

  platform::UniqueFd fd_;
  CtxPtr ctx_;
  SslPtr ssl_;
  std::string retry_;             // a write to repeat as it was
  short retry_events_ = POLLOUT;  // what the repeat waits for
  std::string error_;
};

// Where the session keeps the flag the client certificate callback sets:
// the server asked for a certificate and we have none to give.
int AskedIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

int NoClientCertificate(SSL* ssl, X509**, EVP_PKEY**) {
  if (auto* asked = static_cast<bool*>(SSL_get_ex_data(ssl, AskedIndex()))) *asked = true;
  return 0;
}

bool IsIpAddress(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// A file we are to read: it must open (a failure says which file and why).
bool Readable(const std::string& path, const char* what, int& err, std::string& note) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Valid()) return true;
  err = errno;
  note = std::string("cannot read the ") + what + " " + path + ": " + std::strerror(err);
  return false;
}

bool SetUpContext(SSL_CTX* ctx, const TlsSettings& s, int& err, std::string& note) {
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // A write the socket could not take whole is repeated from our own copy.
  SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (!s.ca_file.empty()) {
    if (!Readable(s.ca_file, "TLS CA file", err, note)) return false;
    if (SSL_CTX_load_verify_locations(ctx, s.ca_file.c_str(), nullptr) != 1) {
      err = EINVAL;
      note =
          "the TLS CA file " + s.ca_file + " holds no certificate we can use: " + LastSslReason();
      return false;
    }
  } else if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
    err = ENOENT;
    note = "no system trust store: " + LastSslReason();
    return false;
  }
  if (s.cert_file.empty() != s.key_file.empty()) {
    err = EINVAL;
    note = "a client certificate needs both TLS Certificate and TLS Key";
    return false;
  }
  if (s.cert_file.empty()) {
    SSL_CTX_set_client_cert_cb(ctx, NoClientCertificate);
    return true;
  }
  if (!Readable(s.cert_file, "TLS certificate", err, note)) return false;
  if (!Readable(s.key_file, "TLS key", err, note)) return false;
  struct stat st {};
  if (::stat(s.key_file.c_str(), &st) != 0 || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    err = EACCES;
    note = "the TLS key " + s.key_file + " may be read by others (make it owner-only: chmod 600)";
    return false;
  }
  if (SSL_CTX_use_certificate_chain_file(ctx, s.cert_file.c_str()) != 1) {
    err = EINVAL;
    note = "the TLS certificate " + s.cert_file + " cannot be used: " + LastSslReason();
    return false;
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, s.key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    err = EINVAL;
    note = "the TLS key " + s.key_file + " cannot be used with its certificate: " + LastSslReason();
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<NetStream> TlsConnect(platform::UniqueFd fd, const std::string& host,
                                      const TlsSettings& settings, const TlsWait& wait, int& err,
                                      std::string& note) {
  ERR_clear_error();
  CtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) {
    err = ENOMEM;
    note = "cannot set up TLS: " + LastSslReason();
    return nullptr;
  }
  if (!SetUpContext(ctx.get(), settings, err, note)) return nullptr;
  SslPtr ssl(SSL_new(ctx.get()));
  BIO* bio = ssl ? SocketBio(fd.Get()) : nullptr;
  bool asked = false;
  if (!bio || SSL_set_ex_data(ssl.get(), AskedIndex(), &asked) != 1) {
    if (bio) BIO_free(bio);
    err = ENOMEM;
    note = "cannot set up TLS: " + LastSslReason();
    return nullptr;
  }
  SSL_set_bio(ssl.get(), bio, bio);  // the session owns it now
  if (IsIpAddress(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl.get(), host.c_str());
    SSL_set1_host(ssl.get(), host.c_str());
  }
  const std::string no_cert =
      "the server asks for a client certificate and none is set (TLS Certificate, TLS Key)";
  for (;;) {
    ERR_clear_error();
    errno = 0;
    const int r = SSL_connect(ssl.get());
    if (r == 1) break;
    const int e = SSL_get_error(ssl.get(), r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      if (!wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) {
        err = ECANCELED;
        note = "the TLS handshake was not finished in time";
        return nullptr;
      }
      continue;
    }
    const long verified = SSL_get_verify_result(ssl.get());
    const std::string reason = LastSslReason();
    if (verified != X509_V_OK) {
      err = EACCES;
      note = std::string("certificate verify failed: ") + X509_verify_cert_error_string(verified);
    } else if (asked) {
      err = EACCES;
      note = no_cert;
    } else if (e == SSL_ERROR_SYSCALL || e == SSL_ERROR_ZERO_RETURN) {
      err = ECONNRESET;
      note = reason.empty() ? "the server hung up during the TLS handshake"
                            : "TLS handshake failed: " + reason;
    } else {
      err = EPROTO;
      note = "TLS handshake failed: " + (reason.empty() ? std::string("unknown error") : reason);
    }
    return nullptr;
  }
  SSL_set_ex_data(ssl.get(), AskedIndex(), nullptr);
  if (asked) {
    // TLS 1.3 ends the handshake before the server judges our (missing)
    // certificate; it would hang up at the first byte.
    err = EACCES;
    note = no_cert;
    return nullptr;
  }
  return std::make_unique<TlsStream>(std::move(fd), std::move(ctx), std::move(ssl));
}

}  // namespace orderkit::serial
