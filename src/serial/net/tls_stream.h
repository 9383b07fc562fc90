#pragma once
// TLS under a network port (rfc2217+tls://, socket+tls://), over OpenSSL
// loaded when first needed (tls_library.h). The server is always verified:
// its chain against the system's trust store or the CA file given, its
// name (or IP address) against the host the port value names. TLS 1.2 or
// later; a client certificate for servers that ask for one. No certificate
// or key ever reaches a note.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/outcome.h"
#include "platform/unique_fd.h"
#include "serial/net/net_stream.h"

namespace orderkit::serial {

struct TlsSettings {
  std::string ca_file;    // PEM; empty: the system's trust store
  std::string cert_file;  // our certificate (PEM), for servers that ask for one
  std::string key_file;   // its private key (PEM), readable by its owner only
};

// Waits until the socket has the poll events asked for; false when the
// attempt is over (cancelled).
using TlsWait = std::function<bool(short events)>;

// The most a TLS file may hold: a CA bundle of a whole system is about
// 220 KB (Debian's ca-certificates), a certificate chain or key a few KB.
constexpr size_t kTlsFileMaxBytes = 1u << 20;

// The client side of TLS for one run of the program: the library and the
// files of its settings are loaded at the first connection that needs them
// and kept, good or bad, for every later attempt (a Retry reads no file
// again). The files are opened without blocking and must be regular files
// of at most kTlsFileMaxBytes. Safe to share between connecting threads.
class TlsClient {
 public:
  explicit TlsClient(TlsSettings settings = {});
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // Loads what a connection needs, the first time; a failure has its errno
  // (ELIBACC without the library, ENOENT and the like for a file we cannot
  // read, EINVAL for one that is no regular file or holds nothing we can
  // use, EFBIG for one too large, EACCES for a key others may read) and a
  // note naming the file.
  platform::Outcome Prepare();

  // Makes the TLS session over a connected non-blocking socket to `host` (a
  // name, sent as SNI, or an IP address). A failure has its errno (as
  // Prepare's, or EACCES for a server we do not trust or one that wants a
  // client certificate we do not have, EPROTO for a failed handshake,
  // ECONNRESET when the server hung up, ECANCELED when `wait` gave up) and
  // words saying why, e.g. "certificate verify failed: self-signed
  // certificate".
  platform::OutcomeOf<std::unique_ptr<NetStream>> Connect(platform::UniqueFd fd,
                                                          const std::string& host,
                                                          const TlsWait& wait);

 private:
  struct Context;
  const TlsSettings settings_;
  std::mutex mu_;
  bool prepared_ = false;
  platform::Outcome prepare_outcome_;  // what the first Prepare came to
  std::unique_ptr<Context> context_;
};

}  // namespace orderkit::serial
