/*
 * Passes a stream's calls straight to recv, send and shutdown on the one socket it holds.
 */
#include "serial/net/net_stream.h"

#include <sys/socket.h>

namespace orderkit::serial {

namespace {

class PlainStream final : public NetStream {
 public:
  explicit PlainStream(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  int Fd() const override { return fd_.Get(); }
  ssize_t Recv(uint8_t* buf, size_t size) override { return ::recv(fd_.Get(), buf, size, 0); }
  ssize_t Send(const uint8_t* buf, size_t size) override {
    // A peer that is gone gives -1 with EPIPE; without MSG_NOSIGNAL it would raise SIGPIPE, which
    // by default ends the program.
    return ::send(fd_.Get(), buf, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  void CloseSend() override { ::shutdown(fd_.Get(), SHUT_WR); }
  void DiscardInput() override { DiscardSocketInput(fd_.Get()); }
  void Abandon() override { ::shutdown(fd_.Get(), SHUT_RDWR); }

 private:
  platform::UniqueFd fd_;
};

}  // namespace

void DiscardSocketInput(int fd) {
  uint8_t sink[512];
  // Ends at the peer's close (0), at EAGAIN or at another error alike.
  while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
}

std::unique_ptr<NetStream> MakePlainStream(platform::UniqueFd fd) {
  return std::make_unique<PlainStream>(std::move(fd));
}

}  // namespace orderkit::serial
