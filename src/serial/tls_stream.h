#pragma once
// TLS under a network port (rfc2217+tls://, socket+tls://), over OpenSSL.
// The server is always verified: its chain against the system's trust
// store or the CA file given, its name (or IP address) against the host
// the port value names. TLS 1.2 or later; a client certificate for servers
// that ask for one. No certificate or key ever reaches a note.
#include <functional>
#include <memory>
#include <string>

#include "platform/unique_fd.h"
#include "serial/net_stream.h"

namespace orderkit::serial {

struct TlsSettings {
  std::string ca_file;    // PEM; empty: the system's trust store
  std::string cert_file;  // our certificate (PEM), for servers that ask for one
  std::string key_file;   // its private key (PEM), readable by its owner only
};

// Waits until the socket has the poll events asked for; false when the
// attempt is over (cancelled).
using TlsWait = std::function<bool(short events)>;

// Makes the TLS session over a connected non-blocking socket to `host` (a
// name, sent as SNI, or an IP address). On failure: nullptr, err (EACCES for
// a server or key file we do not trust, ENOENT and the like for a file we
// cannot read, EPROTO for a failed handshake, ECONNRESET when the server
// hung up, ECANCELED when `wait` gave up) and a note saying why in words,
// e.g. "certificate verify failed: self-signed certificate".
std::unique_ptr<NetStream> TlsConnect(platform::UniqueFd fd, const std::string& host,
                                      const TlsSettings& settings, const TlsWait& wait, int& err,
                                      std::string& note);

}  // namespace orderkit::serial
