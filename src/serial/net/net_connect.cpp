#include "serial/net/net_connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "serial/net/tls_library.h"

namespace orderkit::serial {

namespace {

// Line bytes that arrive before the port is in use are noise for whoever
// opens it; the last few are kept (a modem's late answer), never more, so
// a server that floods before the negotiation costs no memory.
constexpr size_t kEarlyDataKept = 1024;

// What the connecting thread and the waiting program's thread share. The
// thread may outlive the wait (a name lookup cannot be interrupted), so
// both hold it.
struct Attempt {
  std::mutex mu;
  std::condition_variable exited_cv;
  bool stop = false;
  bool accepted = false;  // connected and, for RFC 2217, the option taken
  bool done = false;
  bool exited = false;
  int err = 0;
  std::string note;
  bool connected = false;  // the TCP connection is made (the handshake may follow)
  std::unique_ptr<NetStream> stream;
  std::unique_ptr<TelnetCodec> codec;
  std::string data;
  platform::UniqueFd cancel{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
  // Cleared when the wait is over: a thread that outlives it wakes nobody.
  platform::Waker* waker = nullptr;

  void Wake() {
    std::lock_guard<std::mutex> lock(mu);
    if (waker) waker->Wake();
  }
  bool Stopped() {
    std::lock_guard<std::mutex> lock(mu);
    return stop;
  }
};

// Waits until `fd` has `events` or the attempt is cancelled.
bool PollOrCancel(Attempt& a, int fd, short events) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {a.cancel.Get(), POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & POLLIN)) return false;
    if (fds[0].revents) return true;
  }
}

bool SendAll(Attempt& a, NetStream& stream, const std::string& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t sent = 0;
  while (sent < bytes.size() || !stream.Flush()) {
    const ssize_t n = sent < bytes.size() ? stream.Send(data + sent, bytes.size() - sent) : -1;
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      // A TLS write to repeat may need to read first.
      const short events = stream.FlushEvents();
      if (!PollOrCancel(a, stream.Fd(), events != 0 ? events : POLLOUT)) return false;
    } else {
      return false;
    }
  }
  return true;
}

platform::UniqueFd ConnectTcp(Attempt& a, const NetAddress& address, int& err, std::string& note) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string port = std::to_string(address.port);
  if (const int rc = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &list); rc != 0) {
    err = EHOSTUNREACH;
    note = std::string("cannot find the host: ") + ::gai_strerror(rc);
    return {};
  }
  err = ECONNREFUSED;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (a.Stopped()) break;
    platform::UniqueFd fd(::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
      err = errno;
      continue;
    }
    if (::connect(fd.Get(), ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        err = errno;
        continue;
      }
      if (!PollOrCancel(a, fd.Get(), POLLOUT)) break;
      int so_error = 0;
      socklen_t len = sizeof so_error;
      ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &so_error, &len);
      if (so_error != 0) {
        err = so_error;
        continue;
      }
    }
    const int one = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::freeaddrinfo(list);
    err = 0;
    return fd;
  }
  ::freeaddrinfo(list);
  note = std::string("cannot connect: ") + std::strerror(err);
  return {};
}

void KeepEarly(std::string& kept, const std::string& more) {
  if (more.size() >= kEarlyDataKept) {
    kept.assign(more, more.size() - kEarlyDataKept, kEarlyDataKept);
    return;
  }
  const size_t room = kEarlyDataKept - more.size();
  if (kept.size() > room) kept.erase(0, kept.size() - room);
  kept += more;
}

// The RFC 2217 opening: our requests, then the server's answers until it
// has taken or refused the COM port option and told whether it drives DTR.
void Negotiate(Attempt& a, NetStream& stream) {
  auto finish = [&](int err, const std::string& note) {
    std::lock_guard<std::mutex> lock(a.mu);
    a.err = err;
    a.note = note;
    a.done = true;
  };
  TelnetCodec& codec = *a.codec;
  auto hung_up = [&](const char* when) {
    const std::string why = stream.Error();
    return finish(ECONNRESET, std::string("the server hung up ") + when +
                                  (why.empty() ? "" : " (TLS: " + why + ")"));
  };
  if (!SendAll(a, stream, TelnetCodec::OpeningRequests())) return hung_up("at once");
  bool asked = false;
  uint8_t buf[4096];
  for (;;) {
    if (!stream.Pending() && !PollOrCancel(a, stream.Fd(), POLLIN)) return;
    const ssize_t n = stream.Recv(buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) return hung_up("during the Telnet negotiation");
    std::string data, replies;
    BufferByteSource in(buf, static_cast<size_t>(n));
    platform::Outcome decoded;
    {
      std::lock_guard<std::mutex> lock(a.mu);
      decoded = codec.Decode(in, data, replies);
      KeepEarly(a.data, data);
    }
    if (!decoded) return finish(decoded.error, decoded.text);
    if (!replies.empty() && !SendAll(a, stream, replies)) return hung_up("at our answer");
    if (codec.com_port() == TelnetCodec::ComPort::kRefused) {
      return finish(EPROTONOSUPPORT, "the server refused the COM port option (RFC 2217)");
    }
    if (codec.com_port() == TelnetCodec::ComPort::kAccepted && !asked) {
      asked = true;
      const std::string ask =
          TelnetCodec::ComPortCommand(comport::kSetModemStateMask, 0xFF) +
          TelnetCodec::ComPortCommand(comport::kSetLineStateMask, 0x00) +
          TelnetCodec::ComPortCommand(comport::kSetControl, comport::kRequestDtr);
      if (!SendAll(a, stream, ask)) return hung_up("at our questions");
      {
        std::lock_guard<std::mutex> lock(a.mu);
        a.accepted = true;
      }
      a.Wake();
    }
    if (asked && codec.dtr_answer() >= 0) return finish(0, "");
  }
}

void Connect(const std::shared_ptr<Attempt>& a, const NetAddress& address, TlsClient* tls) {
  int err = 0;
  std::string note;
  auto failed = [&] {
    std::lock_guard<std::mutex> lock(a->mu);
    a->err = err;
    a->note = note;
    a->done = true;
  };
  // The library and the files first: a fault there is ours, and no
  // connection is made for it.
  if (address.tls) {
    if (const platform::Outcome prepared = tls->Prepare(); !prepared) {
      err = prepared.error;
      note = prepared.text;
      return failed();
    }
  }
  platform::UniqueFd fd = ConnectTcp(*a, address, err, note);
  if (!fd.Valid()) return failed();
  {
    std::lock_guard<std::mutex> lock(a->mu);
    a->connected = true;
  }
  std::unique_ptr<NetStream> stream;
  if (address.tls) {
    const int raw = fd.Get();
    platform::OutcomeOf<std::unique_ptr<NetStream>> session =
        tls->Connect(std::move(fd), address.host,
                     [&a, raw](short events) { return PollOrCancel(*a, raw, events); });
    if (!session) {
      err = session.error;
      note = session.text;
      return failed();
    }
    stream = std::move(session.value);
  } else {
    stream = MakePlainStream(std::move(fd));
  }
  NetStream& s = *stream;
  {
    std::lock_guard<std::mutex> lock(a->mu);
    a->stream = std::move(stream);
    if (address.kind != NetAddress::Kind::kRfc2217) {
      a->accepted = true;
      a->done = true;
      return;
    }
  }
  Negotiate(*a, s);
}

// The thread's top: nothing that goes wrong in an attempt may end the
// program, it only makes the port absent.
void Run(std::shared_ptr<Attempt> a, NetAddress address, std::shared_ptr<TlsClient> tls) {
  auto failed = [&a](int err, const std::string& why) {
    std::lock_guard<std::mutex> lock(a->mu);
    a->err = err;
    a->note = "the connection attempt failed: " + why;
    a->accepted = false;
    a->done = true;
  };
  try {
    Connect(a, address, tls.get());
  } catch (const std::bad_alloc&) {
    failed(ENOMEM, "out of memory");
  } catch (const std::exception& e) {
    failed(EIO, e.what());
  } catch (...) {
    failed(EIO, "unexpected error");
  }
  // Whatever the thread holds goes before it reports its end: the waiting
  // side may then end the program, and the library with it.
  tls.reset();
  if (address.tls) StopTlsThread();
  {
    std::lock_guard<std::mutex> lock(a->mu);
    a->exited = true;
    a->exited_cv.notify_all();
  }
  a->Wake();
}

}  // namespace

platform::Outcome ConnectNet(const NetAddress& address, const NetWaiting& waiting,
                             NetConnection& out, std::shared_ptr<TlsClient> tls) {
  if (address.tls && !tls) tls = std::make_shared<TlsClient>();
  auto a = std::make_shared<Attempt>();
  a->waker = waiting.waker;
  if (address.kind == NetAddress::Kind::kRfc2217) a->codec = std::make_unique<TelnetCodec>();
  if (!a->cancel.Valid()) return platform::Outcome::Failed(errno, "no event descriptor");
  try {
    std::thread(Run, a, address, std::move(tls)).detach();
  } catch (const std::system_error& e) {
    return platform::Outcome::Failed(
        e.code().value() != 0 ? e.code().value() : EAGAIN,
        std::string("cannot start the connection attempt: ") + e.what());
  }

  platform::Clock& clock = *waiting.clock;
  const int64_t deadline = clock.MonotonicMs() + kNetConnectBoundMs;
  int64_t lines_deadline = -1;
  bool timed_out = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(a->mu);
      if (a->done) break;
      if (a->accepted && lines_deadline < 0) {
        lines_deadline = std::min(deadline, clock.MonotonicMs() + kNetLinesAnswerMs);
      }
    }
    const int64_t until = lines_deadline >= 0 ? lines_deadline : deadline;
    if (clock.MonotonicMs() >= until) {
      timed_out = true;
      break;
    }
    waiting.pump->WaitEvents(until);
  }

  std::unique_lock<std::mutex> lock(a->mu);
  a->waker = nullptr;
  if (timed_out && !a->done) {
    // Stop the thread; one past its name lookup ends at once, and only
    // then may the socket change hands.
    a->stop = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(a->cancel.Get(), &one, sizeof one);
    if (!a->accepted) {
      // Past its name lookup the thread ends at once: let it, so that no
      // thread and no TLS session outlives a port that was given up.
      if (a->connected) {
        a->exited_cv.wait_for(lock, std::chrono::milliseconds(kNetThreadEndMs),
                              [&] { return a->exited; });
      }
      return platform::Outcome::Failed(
          ETIMEDOUT, !a->connected               ? "no connection in time"
                     : address.tls && !a->stream ? "no answer to the TLS handshake in time"
                                                 : "no answer to the Telnet negotiation in time");
    }
    a->exited_cv.wait(lock, [&] { return a->exited; });
    a->err = 0;  // no word on DTR: the server is taken to have no modem lines
  }
  if (a->err != 0 || !a->stream) {
    // The attempt is done but its thread may still be freeing what it used.
    a->exited_cv.wait_for(lock, std::chrono::milliseconds(kNetThreadEndMs),
                          [&] { return a->exited; });
    return platform::Outcome::Failed(a->err != 0 ? a->err : ECONNREFUSED, a->note);
  }
  if (!a->exited) a->exited_cv.wait(lock, [&] { return a->exited; });
  out.stream = std::move(a->stream);
  out.codec = std::move(a->codec);
  out.data = std::move(a->data);
  return {};
}

}  // namespace orderkit::serial
