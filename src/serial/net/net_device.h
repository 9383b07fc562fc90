#pragma once
// Network serial ports behind the device interface.
//
// RFC 2217 (rfc2217://): line settings, DTR and RTS go to the server as
// COM-PORT-OPTION commands, flushes as PURGE-DATA, and the modem lines come
// from its NOTIFY-MODEMSTATE. A server that does not say whether it drives
// DTR (a serial server in front of a pseudo-terminal or a three-wire port)
// has no modem lines to report: its lines are looped back as on a local
// pseudo-terminal (DSR and DCD follow our DTR, CTS our RTS).
//
// Raw TCP (socket://): bytes as they are, the lines always looped back.
//
// Either over TLS (rfc2217+tls://, socket+tls://): the same bytes through
// an encrypted, verified stream (tls_stream.h); nothing above it changes.
//
// Both: a connection that is lost, or a Telnet stream that breaks, reads as
// an unplugged line: Read and Write fail with -EIO and every modem line is
// off. Reopening the port connects again.
#include <memory>

#include "serial/device.h"
#include "serial/net/net_connect.h"

namespace orderkit::serial {

// A device over an established connection: RFC 2217 when it carries a
// codec, raw TCP otherwise.
std::unique_ptr<Device> MakeNetDevice(NetConnection connection);

}  // namespace orderkit::serial
