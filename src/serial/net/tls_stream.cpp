#include "serial/net/tls_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "serial/net/tls_library.h"

namespace orderkit::serial {

namespace {

// After a TLS 1.3 handshake in which the server asked for a certificate we
// did not have, how long we give it to say whether it takes the session:
// within the connection's bound, and long enough for a loaded machine.
constexpr int kClientCertVerdictMs = 500;

// The socket under the session, moved with send(MSG_NOSIGNAL) and recv:
// OpenSSL's own socket BIO writes with write(), and a peer that is gone
// would then end the program with SIGPIPE. The callbacks reach the library
// through Tls(), loaded before any session exists.
const TlsLibrary& Lib() { return *Tls().value; }

int BioFd(BIO* b) { return static_cast<int>(reinterpret_cast<intptr_t>(Lib().BIO_get_data(b))); }

void SetRetry(BIO* b, int direction) { Lib().BIO_set_flags(b, direction | BIO_FLAGS_SHOULD_RETRY); }

int BioWrite(BIO* b, const char* data, int size) {
  Lib().BIO_clear_flags(b, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
  const ssize_t n = ::send(BioFd(b), data, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    SetRetry(b, BIO_FLAGS_WRITE);
  }
  return static_cast<int>(n);
}

int BioRead(BIO* b, char* data, int size) {
  Lib().BIO_clear_flags(b, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
  const ssize_t n = ::recv(BioFd(b), data, static_cast<size_t>(size), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    SetRetry(b, BIO_FLAGS_READ);
  }
  return static_cast<int>(n);
}

long BioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* SocketMethod(const TlsLibrary& tls) {
  static BIO_METHOD* const method = [&tls] {
    BIO_METHOD* m = tls.BIO_meth_new(
        tls.BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "socket");
    if (m) {
      tls.BIO_meth_set_write(m, BioWrite);
      tls.BIO_meth_set_read(m, BioRead);
      tls.BIO_meth_set_ctrl(m, BioCtrl);
    }
    return m;
  }();
  return method;
}

BIO* SocketBio(const TlsLibrary& tls, int fd) {
  BIO_METHOD* method = SocketMethod(tls);
  BIO* bio = method ? tls.BIO_new(method) : nullptr;
  if (!bio) return nullptr;
  tls.BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  tls.BIO_set_init(bio, 1);
  return bio;
}

class TlsStream final : public NetStream {
 public:
  TlsStream(const TlsLibrary& tls, platform::UniqueFd fd, SSL* ssl)
      : tls_(tls), fd_(std::move(fd)), ssl_(ssl) {}
  ~TlsStream() override { tls_.SSL_free(ssl_); }

  int Fd() const override { return fd_.Get(); }

  ssize_t Recv(uint8_t* buf, size_t size) override {
    tls_.ERR_clear_error();
    const int n = tls_.SSL_read(ssl_, buf, static_cast<int>(std::min<size_t>(size, 1 << 20)));
    if (n > 0) return n;
    return Failed(tls_.SSL_get_error(ssl_, n), true);
  }

  ssize_t Send(const uint8_t* buf, size_t size) override {
    if (!Flush()) return -1;  // errno set: EAGAIN while the repeat waits
    if (size == 0) return 0;
    tls_.ERR_clear_error();
    const int n = tls_.SSL_write(ssl_, buf, static_cast<int>(size));
    if (n > 0) return n;
    const int e = tls_.SSL_get_error(ssl_, n);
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
    tls_.ERR_clear_error();
    const int n = tls_.SSL_write(ssl_, retry_.data(), static_cast<int>(retry_.size()));
    if (n > 0) {
      retry_.clear();
      return true;
    }
    const int e = tls_.SSL_get_error(ssl_, n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      retry_events_ = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    }
    Failed(e, false);
    return false;
  }

  short FlushEvents() const override { return retry_.empty() ? 0 : retry_events_; }

  bool Pending() const override { return tls_.SSL_pending(ssl_) > 0; }

  void CloseSend() override {
    if (!error_.empty()) return;
    Flush();
    tls_.ERR_clear_error();
    tls_.SSL_shutdown(ssl_);
    ::shutdown(fd_.Get(), SHUT_WR);
  }
  // The records are not read: only the socket is emptied beneath them.
  void DiscardInput() override { DiscardSocketInput(fd_.Get()); }
  void Abandon() override { ::shutdown(fd_.Get(), SHUT_RDWR); }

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
        const std::string reason = LastTlsReason(tls_);
        error_ = reason.empty() ? "TLS error" : reason;
        errno = EPROTO;
        return -1;
      }
    }
  }

  const TlsLibrary& tls_;
  platform::UniqueFd fd_;
  SSL* ssl_;                      // holds its own reference to the context
  std::string retry_;             // a write to repeat as it was
  short retry_events_ = POLLOUT;  // what the repeat waits for
  std::string error_;
};

// The client certificate callback of a context without one: the server
// asked, we answer with none (it decides), and the session's flag (its
// application data) records that it asked, for the reason of a refusal.
int NoClientCertificate(SSL* ssl, X509**, EVP_PKEY**) {
  if (auto* asked = static_cast<bool*>(Lib().SSL_get_ex_data(ssl, 0))) *asked = true;
  return 0;
}

// A key with a pass phrase cannot be used: nothing may prompt on the
// terminal the forms own.
int NoPassPhrase(char*, int, int, void*) { return 0; }

bool IsIpAddress(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a plain file";
}

// Reads one of the TLS files whole: opened without blocking (a FIFO or a
// device must not hold the connecting thread), a regular file of at most
// kTlsFileMaxBytes. `owner_only`: refused when others may read it.
bool ReadTlsFile(const std::string& path, const char* what, bool owner_only, std::string& out,
                 int& err, std::string& note) {
  const std::string named = std::string("the ") + what + " " + path;
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) {
    err = errno;
    note = std::string("cannot read the ") + what + " " + path + ": " + std::strerror(err);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    err = errno;
    note = std::string("cannot read the ") + what + " " + path + ": " + std::strerror(err);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
    note = named + " is not a regular file (" + KindOf(st.st_mode) + ")";
    return false;
  }
  const std::string too_large =
      named + " is larger than " + std::to_string(kTlsFileMaxBytes >> 10) + " KiB";
  if (st.st_size > static_cast<off_t>(kTlsFileMaxBytes)) {
    err = EFBIG;
    note = too_large;
    return false;
  }
  if (owner_only && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    err = EACCES;
    note = named + " may be read by others (make it owner-only: chmod 600)";
    return false;
  }
  out.clear();
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      note = std::string("cannot read the ") + what + " " + path + ": " + std::strerror(err);
      return false;
    }
    if (n == 0) return true;
    if (out.size() + static_cast<size_t>(n) > kTlsFileMaxBytes) {  // it grew while read
      err = EFBIG;
      note = too_large;
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

// PEM text in memory, read by OpenSSL.
class PemSource {
 public:
  PemSource(const TlsLibrary& tls, const std::string& pem)
      : tls_(tls), bio_(tls.BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()))) {}
  ~PemSource() {
    if (bio_) tls_.BIO_free(bio_);
  }
  PemSource(const PemSource&) = delete;
  PemSource& operator=(const PemSource&) = delete;
  // The next certificate, null at the end or at a fault; `trusted`: also
  // one with trust settings ("TRUSTED CERTIFICATE").
  X509* Certificate(bool trusted) {
    if (!bio_) return nullptr;
    return trusted ? tls_.PEM_read_bio_X509_AUX(bio_, nullptr, NoPassPhrase, nullptr)
                   : tls_.PEM_read_bio_X509(bio_, nullptr, NoPassPhrase, nullptr);
  }
  EVP_PKEY* Key() {
    return bio_ ? tls_.PEM_read_bio_PrivateKey(bio_, nullptr, NoPassPhrase, nullptr) : nullptr;
  }
  // "" when the reading stopped at the end of the text (OpenSSL reports
  // that no further PEM block starts), else why it stopped.
  std::string Fault() {
    unsigned long last = 0;
    while (const unsigned long e = tls_.ERR_get_error()) last = e;
    if (last == 0 ||
        (ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE))
      return "";
    const char* reason = tls_.ERR_reason_error_string(last);
    return reason ? reason : "error " + std::to_string(ERR_GET_REASON(last));
  }

 private:
  const TlsLibrary& tls_;
  BIO* bio_;
};

}  // namespace

struct TlsClient::Context {
  const TlsLibrary* tls = nullptr;
  SSL_CTX* ctx = nullptr;
  ~Context() {
    if (ctx) tls->SSL_CTX_free(ctx);
  }
};

TlsClient::TlsClient(TlsSettings settings) : settings_(std::move(settings)) {}
TlsClient::~TlsClient() = default;

namespace {

bool LoadCaFile(const TlsLibrary& tls, SSL_CTX* ctx, const std::string& path,
                const std::string& pem, int& err, std::string& note) {
  PemSource source(tls, pem);
  X509_STORE* store = tls.SSL_CTX_get_cert_store(ctx);
  int count = 0;
  while (X509* cert = source.Certificate(true)) {
    const int added = tls.X509_STORE_add_cert(store, cert);
    tls.X509_free(cert);
    if (added != 1) break;
    ++count;
  }
  const std::string reason = source.Fault();
  if (count == 0 || !reason.empty()) {
    err = EINVAL;
    note = "the TLS CA file " + path + " holds no certificate we can use" +
           (reason.empty() ? "" : ": " + reason);
    return false;
  }
  return true;
}

bool LoadClientCertificate(const TlsLibrary& tls, SSL_CTX* ctx, const TlsSettings& s,
                           const std::string& cert_pem, const std::string& key_pem, int& err,
                           std::string& note) {
  PemSource certs(tls, cert_pem);
  X509* leaf = certs.Certificate(true);
  bool ok = leaf && tls.SSL_CTX_use_certificate(ctx, leaf) == 1;
  if (leaf) tls.X509_free(leaf);
  std::string reason = ok ? "" : LastTlsReason(tls);
  while (ok) {
    X509* link = certs.Certificate(false);
    if (!link) {
      reason = certs.Fault();
      ok = reason.empty();
      break;
    }
    // The context takes the certificate when it takes it at all.
    if (tls.SSL_CTX_ctrl(ctx, SSL_CTRL_CHAIN_CERT, 0, link) != 1) {
      tls.X509_free(link);
      reason = LastTlsReason(tls);
      ok = false;
    }
  }
  if (!ok) {
    err = EINVAL;
    note = "the TLS certificate " + s.cert_file + " cannot be used: " + reason;
    return false;
  }
  PemSource keys(tls, key_pem);
  EVP_PKEY* key = keys.Key();
  ok = key && tls.SSL_CTX_use_PrivateKey(ctx, key) == 1 && tls.SSL_CTX_check_private_key(ctx) == 1;
  if (key) tls.EVP_PKEY_free(key);
  if (!ok) {
    err = EINVAL;
    note =
        "the TLS key " + s.key_file + " cannot be used with its certificate: " + LastTlsReason(tls);
    return false;
  }
  return true;
}

}  // namespace

platform::Outcome TlsClient::Prepare() {
  std::lock_guard<std::mutex> lock(mu_);
  if (prepared_) return prepare_outcome_;
  prepared_ = true;
  auto failed = [&](int e, const std::string& why) {
    prepare_outcome_ = platform::Outcome::Failed(e, why);
    context_.reset();
    return prepare_outcome_;
  };
  const platform::OutcomeOf<const TlsLibrary*> loaded = Tls();
  if (!loaded) return failed(loaded.error, loaded.text);
  const TlsLibrary* tls = loaded.value;
  const TlsSettings& s = settings_;
  // Every file first, so that a fault in one is told before anything
  // else is tried.
  std::string ca_pem, cert_pem, key_pem;
  int e = 0;
  std::string why;
  if (!s.ca_file.empty() && !ReadTlsFile(s.ca_file, "TLS CA file", false, ca_pem, e, why)) {
    return failed(e, why);
  }
  if (s.cert_file.empty() != s.key_file.empty()) {
    return failed(EINVAL, "a client certificate needs both TLS Certificate and TLS Key");
  }
  if (!s.cert_file.empty() &&
      (!ReadTlsFile(s.cert_file, "TLS certificate", false, cert_pem, e, why) ||
       !ReadTlsFile(s.key_file, "TLS key", true, key_pem, e, why))) {
    return failed(e, why);
  }

  tls->ERR_clear_error();
  context_ = std::make_unique<Context>();
  context_->tls = tls;
  context_->ctx = tls->SSL_CTX_new(tls->TLS_client_method());
  SSL_CTX* ctx = context_->ctx;
  if (!ctx) return failed(ENOMEM, "cannot set up TLS: " + LastTlsReason(*tls));
  tls->SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  tls->SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  tls->SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // A write the socket could not take whole is repeated from our own copy.
  tls->SSL_CTX_ctrl(ctx, SSL_CTRL_MODE, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
  if (!s.ca_file.empty()) {
    if (!LoadCaFile(*tls, ctx, s.ca_file, ca_pem, e, why)) return failed(e, why);
  } else if (tls->SSL_CTX_set_default_verify_paths(ctx) != 1) {
    return failed(ENOENT, "no system trust store: " + LastTlsReason(*tls));
  }
  if (s.cert_file.empty()) {
    tls->SSL_CTX_set_client_cert_cb(ctx, NoClientCertificate);
  } else if (!LoadClientCertificate(*tls, ctx, s, cert_pem, key_pem, e, why)) {
    return failed(e, why);
  }
  prepare_outcome_ = {};
  return prepare_outcome_;
}

platform::OutcomeOf<std::unique_ptr<NetStream>> TlsClient::Connect(platform::UniqueFd fd,
                                                                   const std::string& host,
                                                                   const TlsWait& wait) {
  if (platform::Outcome prepared = Prepare(); !prepared) return prepared;
  const TlsLibrary& tls = *context_->tls;
  tls.ERR_clear_error();
  SSL* ssl = tls.SSL_new(context_->ctx);
  BIO* bio = ssl ? SocketBio(tls, fd.Get()) : nullptr;
  bool asked = false;
  if (!bio || tls.SSL_set_ex_data(ssl, 0, &asked) != 1) {
    if (bio) tls.BIO_free(bio);
    if (ssl) tls.SSL_free(ssl);
    return platform::Outcome::Failed(ENOMEM, "cannot set up TLS: " + LastTlsReason(tls));
  }
  // The stream owns the session from here on, the session the BIO.
  tls.SSL_set_bio(ssl, bio, bio);
  auto stream = std::make_unique<TlsStream>(tls, std::move(fd), ssl);
  if (IsIpAddress(host)) {
    tls.X509_VERIFY_PARAM_set1_ip_asc(tls.SSL_get0_param(ssl), host.c_str());
  } else {
    tls.SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(host.c_str()));
    tls.SSL_set1_host(ssl, host.c_str());
  }
  const std::string no_cert =
      "the server asks for a client certificate and none is set (TLS Certificate, TLS Key)";
  for (;;) {
    tls.ERR_clear_error();
    errno = 0;
    const int r = tls.SSL_connect(ssl);
    if (r == 1) break;
    const int e = tls.SSL_get_error(ssl, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      if (!wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) {
        tls.SSL_set_ex_data(ssl, 0, nullptr);
        return platform::Outcome::Failed(ECANCELED, "the TLS handshake was not finished in time");
      }
      continue;
    }
    tls.SSL_set_ex_data(ssl, 0, nullptr);
    const long verified = tls.SSL_get_verify_result(ssl);
    const std::string reason = LastTlsReason(tls);
    if (verified != X509_V_OK) {
      return platform::Outcome::Failed(EACCES, std::string("certificate verify failed: ") +
                                                   tls.X509_verify_cert_error_string(verified));
    }
    if (asked) return platform::Outcome::Failed(EACCES, no_cert);
    if (e == SSL_ERROR_SYSCALL || e == SSL_ERROR_ZERO_RETURN) {
      return platform::Outcome::Failed(
          ECONNRESET, reason.empty() ? "the server hung up during the TLS handshake"
                                     : "TLS handshake failed: " + reason);
    }
    return platform::Outcome::Failed(
        EPROTO,
        "TLS handshake failed: " + (reason.empty() ? std::string("unknown error") : reason));
  }
  tls.SSL_set_ex_data(ssl, 0, nullptr);
  if (asked && tls.SSL_version(ssl) == TLS1_3_VERSION) {
    // TLS 1.3 ends our side of the handshake before the server has judged
    // the empty answer to its request: it refuses the session with an
    // alert or by hanging up, or takes it (its first data follows, or
    // nothing). Session tickets alone are no verdict: a server may send
    // them and then hang up. A server that says nothing more within the
    // bound is taken to have taken us.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientCertVerdictMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) break;
      pollfd p{stream->Fd(), POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      unsigned char byte;
      tls.ERR_clear_error();
      const int r = tls.SSL_peek(ssl, &byte, 1);
      if (r > 0) break;  // its data: taken
      const int e = tls.SSL_get_error(ssl, r);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) continue;
      tls.ERR_clear_error();
      return platform::Outcome::Failed(EACCES, no_cert);
    }
  }
  return {{}, std::move(stream)};
}

}  // namespace orderkit::serial
