#pragma once
// Making the connection of a network serial port without blocking the
// program's thread: a short-lived thread resolves, connects and (for
// RFC 2217) negotiates the options, and wakes the program's event loop at
// each step; the program's thread waits in that loop, bounded by its clock.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/outcome.h"
#include "platform/unique_fd.h"
#include "serial/net/net_address.h"
#include "serial/net/net_stream.h"
#include "serial/net/rfc2217_codec.h"
#include "serial/net/tls_stream.h"

namespace orderkit::serial {

// The whole connection, negotiation included, must be made within this
// time, so the presence scan goes on quickly past a server that is not
// there.
constexpr int64_t kNetConnectBoundMs = 2000;
// Once the server has taken the COM port option, how long we wait for its
// answer to whether it drives DTR (it tells whether it has modem lines).
constexpr int64_t kNetLinesAnswerMs = 500;
// How long a given-up attempt's thread, once connected, is given to end
// (it watches the cancel descriptor, so it ends at once unless starved).
constexpr int64_t kNetThreadEndMs = 250;

// How the program's thread waits: `pump` blocks in WaitEvents until `waker`
// is woken or `clock` reaches the deadline (the run time with its own
// waker). The connecting thread only calls waker->Wake().
struct NetWaiting {
  platform::Clock* clock = nullptr;
  platform::EventPump* pump = nullptr;
  platform::Waker* waker = nullptr;
};

struct NetConnection {
  std::unique_ptr<NetStream> stream;   // connected (TLS: handshake made)
  platform::UniqueFd fd;               // instead of a stream: a plain socket
  std::unique_ptr<TelnetCodec> codec;  // RFC 2217 only: the negotiated state
  std::string data;                    // bytes of the line already received
};

// Connects to `address`; over TLS also makes the handshake (with `tls`, or
// the system's trust store when null), for RFC 2217 also negotiates, all
// within the one bound. A failure has its errno (ECONNREFUSED, ETIMEDOUT,
// EHOSTUNREACH for a name that does not resolve, EPROTONOSUPPORT when the
// server refuses the COM port option, EPROTO for a broken Telnet stream or
// TLS handshake, EACCES for a server we do not trust, ECONNRESET when it
// hung up) and a text saying why in words; a fault of the TLS library or
// files is told as TlsClient::Prepare tells it, before any connection is
// made.
platform::Outcome ConnectNet(const NetAddress& address, const NetWaiting& waiting,
                             NetConnection& out, std::shared_ptr<TlsClient> tls = nullptr);

}  // namespace orderkit::serial
