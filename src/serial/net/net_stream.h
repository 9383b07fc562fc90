#pragma once
// The byte stream under a network port: today a TCP socket, or a TLS
// session over one; any transport that moves bytes both ways and has a
// descriptor to wait on (a pipe pair) fits. The Telnet codec and the
// network device move bytes through it and never learn what is beneath.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace orderkit::serial {

class NetStream {
 public:
  virtual ~NetStream() = default;

  // For waiting only, never read or written past the stream: polls
  // readable when Recv may have bytes, writable when Send may take more.
  virtual int Fd() const = 0;

  // Without blocking, as recv and send do: the bytes moved, or -1 with
  // errno set (EAGAIN: nothing can move now); Recv's 0 is the peer's end.
  virtual ssize_t Recv(uint8_t* buf, size_t size) = 0;
  virtual ssize_t Send(const uint8_t* buf, size_t size) = 0;

  // Sends what Send took but could not yet hand to the transport. True
  // when nothing is left.
  virtual bool Flush() { return true; }
  // The poll events Flush waits for while it has bytes left (POLLOUT, or
  // POLLIN when TLS must read first); 0 when nothing is left.
  virtual short FlushEvents() const { return 0; }
  // Whether Recv has bytes now without Fd() polling readable.
  virtual bool Pending() const { return false; }

  // Ends our sending direction in order; reading stays possible.
  virtual void CloseSend() = 0;
  // Drops what the peer sent that no one will read, so that closing is not
  // taken for a reset that throws away what we sent last.
  virtual void DiscardInput() = 0;
  // Ends both directions at once, without a goodbye: the line is lost.
  virtual void Abandon() = 0;

  // Why the last Recv or Send failed beyond its errno, in a few words.
  virtual std::string Error() const { return ""; }
};

// Reads and drops whatever the socket `fd` holds now, without waiting.
void DiscardSocketInput(int fd);

// A connected non-blocking socket as it is.
std::unique_ptr<NetStream> MakePlainStream(platform::UniqueFd fd);

}  // namespace orderkit::serial
