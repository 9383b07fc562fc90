#pragma once
// The byte stream under a network port: a TCP socket, or a TLS session over
// one. The Telnet codec and the device backends move bytes through it and
// never learn whether they are encrypted.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace orderkit::serial {

class NetStream {
 public:
  virtual ~NetStream() = default;

  // The socket: polls readable when bytes may wait, writable when Send
  // may take more.
  virtual int Fd() const = 0;

  // As recv and send on a non-blocking socket: the bytes moved, or -1 with
  // errno set (EAGAIN: nothing can move now); Recv's 0 is the peer's end.
  virtual ssize_t Recv(uint8_t* buf, size_t size) = 0;
  virtual ssize_t Send(const uint8_t* buf, size_t size) = 0;

  // Sends what Send took but could not yet put on the socket. True when
  // nothing is left.
  virtual bool Flush() { return true; }
  // The poll events Flush waits for while it has bytes left (POLLOUT, or
  // POLLIN when TLS must read first); 0 when nothing is left.
  virtual short FlushEvents() const { return 0; }
  // Whether Recv has bytes now without the socket polling readable.
  virtual bool Pending() const { return false; }

  // Ends our sending direction in order; reading stays possible.
  virtual void CloseSend() = 0;

  // Why the last Recv or Send failed beyond its errno, in a few words.
  virtual std::string Error() const { return ""; }
};

// A connected non-blocking socket as it is.
std::unique_ptr<NetStream> MakePlainStream(platform::UniqueFd fd);

}  // namespace orderkit::serial
