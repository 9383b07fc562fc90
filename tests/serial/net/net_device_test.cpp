#include "serial/net/net_device.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/com_service.h"
#include "serial/io_thread.h"
#include "serial/line_pacer.h"
#include "serial/ports/port_device_factory.h"
#include "support/net_peers.h"
#include "support/port_table.h"
#include "support/recording_port_report.h"
#include "support/wait_until.h"

namespace orderkit::serial {
namespace {

using orderkit::testing::WaitUntil;
using testing::FakeComPortServer;
using testing::TestNetWaiting;
using Command = FakeComPortServer::Command;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::string Baud(uint32_t v) {
  return B({int(v >> 24), int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)});
}

std::string AllBytes(int times) {
  std::string s;
  for (int t = 0; t < times; ++t) {
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  }
  return s;
}

struct Lines {
  int16_t dcd = -1, ri = -1, dsr = -1, cts = -1;
  bool operator==(const Lines&) const = default;
};

// The service over network ports: port values from a table, the
// connection waits through a test seam on a manual clock.
class NetPortTest : public ::testing::Test {
 protected:
  void Start(std::function<bool()> stuck = nullptr) {
    waiting_ = std::make_unique<TestNetWaiting>(clock_, std::move(stuck));
    auto factory = std::make_unique<PortDeviceFactory>(ports_, waiting_->Get(), &report_);
    factory_ = factory.get();
    com_ = std::make_unique<ComService>(std::move(factory), clock_);
  }
  int16_t Open(int16_t port, int16_t speed = 2400) {
    int16_t st = 99;
    com_->ComOpen(port, speed, 0, 1, 8, st);
    return st;
  }
  int16_t Do(void (ComService::*op)(int16_t, int16_t&), int16_t port = 1) {
    int16_t st = 99;
    ((*com_).*op)(port, st);
    return st;
  }
  Lines ModemLines(int16_t port = 1) {
    Lines l;
    int16_t c1, c2, c3, c4, st;
    com_->ComModemStatus(port, l.dcd, l.ri, l.dsr, l.cts, c1, c2, c3, c4, st);
    return l;
  }
  // Waits for `done` while the manual clock moves on, so paced bytes leave.
  bool PumpUntil(const std::function<bool()>& done) {
    return WaitUntil([&] {
      if (done()) return true;
      clock_.Advance(50);
      return false;
    });
  }
  std::string ReadAll(size_t want, int16_t port = 1) {
    std::string got;
    WaitUntil([&] {
      int16_t st = 0;
      got += com_->ComRead(port, 1024, st);
      return got.size() >= want;
    });
    return got;
  }
  // Commands the server got after the opening (the modem state mask,
  // line state mask and DTR question) is taken away.
  std::vector<Command> CommandsAfterOpening(const FakeComPortServer& server) {
    std::vector<Command> all = server.Commands();
    EXPECT_GE(all.size(), 3u);
    EXPECT_EQ(all[0], (Command{11, B({255})}));
    EXPECT_EQ(all[1], (Command{10, B({0})}));
    EXPECT_EQ(all[2], (Command{5, B({7})}));
    return std::vector<Command>(all.begin() + std::min<size_t>(3, all.size()), all.end());
  }

  platform::ManualClock clock_;
  std::shared_ptr<orderkit::testing::PortTable> ports_ =
      std::make_shared<orderkit::testing::PortTable>();
  std::map<int, std::string>& values_ = ports_->values;
  orderkit::testing::RecordingPortReport report_;
  std::vector<std::string>& notes_ = report_.lines;
  std::unique_ptr<TestNetWaiting> waiting_;
  PortDeviceFactory* factory_ = nullptr;
  std::unique_ptr<ComService> com_;
};

std::vector<Command> LineCommands(uint32_t baud, int parity, int stop, int data) {
  return {{1, Baud(baud)}, {2, B({data})}, {3, B({parity + 1})},
          {4, B({stop})},  {5, B({1})},    {5, B({14})}};
}

TEST_F(NetPortTest, OpenAndEveryLineChangeSendTheSettingsAndControls) {
  FakeComPortServer server(FakeComPortServer::Mode::kLines);
  values_[1] = server.Url();
  Start();
  ASSERT_EQ(Open(1), 0) << (notes_.empty() ? "" : notes_.back()) << " errno " << com_->LastErrno();
  ASSERT_TRUE(WaitUntil([&] { return server.Commands().size() >= 12; }));
  std::vector<Command> want = LineCommands(2400, 0, 1, 8);
  want.insert(want.end(), {{5, B({8})}, {5, B({11})}, {12, B({3})}});
  EXPECT_EQ(CommandsAfterOpening(server), want);
  EXPECT_EQ(clock_.MonotonicMs(), 0) << "a server that answers costs no time on the clock";

  // The speed test's codes, then another shape of the line.
  server.ClearLog();
  want.clear();
  const std::vector<std::pair<int16_t, uint32_t>> speeds = {
      {9600, 9600}, {19200, 19200}, {-384, 38400}, {-576, 57600}, {-1152, 115200}};
  for (const auto& [code, baud] : speeds) {
    int16_t st = 99;
    com_->ComSetLine(1, code, 0, 1, 8, st);
    ASSERT_EQ(st, 0) << code;
    std::vector<Command> step = LineCommands(baud, 0, 1, 8);
    step.insert(step.end(), {{5, B({8})}, {5, B({11})}, {12, B({3})}});
    want.insert(want.end(), step.begin(), step.end());
  }
  int16_t st = 99;
  com_->ComSetLine(1, 2400, 2, 2, 7, st);
  std::vector<Command> step = LineCommands(2400, 2, 2, 7);
  step.insert(step.end(), {{5, B({8})}, {5, B({11})}, {12, B({3})}});
  want.insert(want.end(), step.begin(), step.end());
  // A hang-up before a redial, the two flushes, the close.
  EXPECT_EQ(Do(&ComService::ComDropDTR), 0);
  EXPECT_EQ(Do(&ComService::ComRaiseDTR), 0);
  EXPECT_EQ(Do(&ComService::ComFlushTx), 0);
  EXPECT_EQ(Do(&ComService::ComFlushRx), 0);
  EXPECT_EQ(Do(&ComService::ComClose), 0);
  want.insert(want.end(),
              {{5, B({9})}, {5, B({8})}, {12, B({2})}, {12, B({1})}, {5, B({9})}, {5, B({12})}});
  ASSERT_TRUE(WaitUntil([&] { return server.Commands().size() >= want.size(); }));
  EXPECT_EQ(server.Commands(), want);
  EXPECT_TRUE(WaitUntil([&] { return !server.Connected(); })) << "closing hangs up";
}

TEST_F(NetPortTest, DataCrossesWithIacDoubledOnTheWire) {
  FakeComPortServer server(FakeComPortServer::Mode::kLines);
  values_[1] = server.Url();
  Start();
  ASSERT_EQ(Open(1, -1152), 0);
  ASSERT_TRUE(WaitUntil([&] { return server.Commands().size() >= 12; }));
  server.ClearLog();
  const std::string bytes = AllBytes(8);  // 2 KiB, 8 of them 0xFF
  int16_t st = 99;
  com_->ComWrite(1, bytes, st);
  ASSERT_EQ(st, 0);
  ASSERT_TRUE(PumpUntil([&] { return server.Data().size() >= bytes.size(); }));
  EXPECT_EQ(server.Data(), bytes);
  std::string doubled;
  for (char c : bytes) {
    doubled += c;
    if (static_cast<uint8_t>(c) == 255) doubled += c;
  }
  EXPECT_EQ(server.Raw(), doubled);

  server.Send(doubled);
  EXPECT_EQ(ReadAll(bytes.size()), bytes);
}

TEST_F(NetPortTest, WritesArePacedToTheLineSpeedSoTheQueueStaysTheBuffer) {
  FakeComPortServer server(FakeComPortServer::Mode::kLines);
  values_[1] = server.Url();
  Start();
  ASSERT_EQ(Open(1), 0);  // 2400 bit/s: 240 bytes a second
  ASSERT_TRUE(WaitUntil([&] { return server.Commands().size() >= 12; }));
  int16_t st = 99;
  com_->ComWrite(1, std::string(2000, 'p'), st);
  ASSERT_EQ(st, 0);
  const size_t lead = static_cast<size_t>(LinePacer::kLeadMinBytes);
  ASSERT_TRUE(WaitUntil([&] { return server.Data().size() >= lead; }));
  // The clock stands still: nothing beyond the lead leaves.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.Data().size(), lead);
  int32_t sent = 0;
  int16_t queued = 0;
  com_->ComTxCount(1, sent, queued, st);
  EXPECT_EQ(queued, 2000 - static_cast<int>(lead));
  // The rest leaves as line time passes: about 8 s of it at 240 bytes/s.
  const int64_t before = clock_.MonotonicMs();
  ASSERT_TRUE(PumpUntil([&] { return server.Data().size() >= 1500; }));
  EXPECT_GE(clock_.MonotonicMs() - before, (1500 - static_cast<int64_t>(lead)) * 1000 / 240 - 500);
  // A flush empties the queue and tells the server to drop what it holds.
  server.ClearLog();
  EXPECT_EQ(Do(&ComService::ComFlushTx), 0);
  com_->ComTxCount(1, sent, queued, st);
  EXPECT_EQ(queued, 0);
  ASSERT_TRUE(WaitUntil([&] { return !server.Commands().empty(); }));
  EXPECT_EQ(server.Commands()[0], (Command{12, B({2})}));
}

TEST_F(NetPortTest, ModemLinesFollowTheServersNotifications) {
  FakeComPortServer server(FakeComPortServer::Mode::kLines);
  values_[1] = server.Url();
  Start();
  ASSERT_EQ(Open(1), 0);
  EXPECT_EQ(ModemLines(), (Lines{0, 0, 0, 0})) << "nothing reported yet";
  server.SendModemState(0xB0);  // DCD, DSR, CTS
  EXPECT_TRUE(WaitUntil([&] { return ModemLines() == Lines{1, 0, 1, 1}; }));
  server.SendModemState(0x78);  // RI, DSR, CTS, delta DCD: the carrier went
  EXPECT_TRUE(WaitUntil([&] { return ModemLines() == Lines{0, 1, 1, 1}; }));
  EXPECT_TRUE(com_->CarrierReported(1));
}

TEST_F(NetPortTest, AServerWithoutModemLinesLoopsThemBack) {
  FakeComPortServer server(FakeComPortServer::Mode::kNoLines);
  values_[1] = server.Url();
  Start();
  ASSERT_EQ(Open(1), 0);
  EXPECT_EQ(ModemLines(), (Lines{1, 0, 1, 1}));
  EXPECT_FALSE(com_->CarrierReported(1));
  server.SendModemState(0x00);  // what it says of lines it cannot read
  ASSERT_TRUE(WaitUntil([&] { return server.Commands().size() >= 12; }));
  EXPECT_EQ(Do(&ComService::ComDropDTR), 0);
  EXPECT_EQ(ModemLines(), (Lines{0, 0, 0, 1}));
}

TEST_F(NetPortTest, RefusedOptionIsAnAbsentPortWithANote) {
  FakeComPortServer server(FakeComPortServer::Mode::kRefuse);
  values_[2] = server.Url();
  Start();
  EXPECT_EQ(Open(2), kComNoPort);
  EXPECT_EQ(com_->LastErrno(), EPROTONOSUPPORT);
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_NE(notes_[0].find("COM2 " + server.Url() + ": the server refused the COM port option"),
            std::string::npos)
      << notes_[0];
  EXPECT_EQ(clock_.MonotonicMs(), 0);
}

TEST_F(NetPortTest, StalledNegotiationGivesUpAtTheBound) {
  FakeComPortServer server(FakeComPortServer::Mode::kStall);
  values_[1] = server.Url();
  Start([&] { return server.SawRequests(); });
  EXPECT_EQ(Open(1), kComNoPort);
  EXPECT_EQ(com_->LastErrno(), ETIMEDOUT);
  EXPECT_EQ(clock_.MonotonicMs(), kNetConnectBoundMs);
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_NE(notes_[0].find("no answer to the Telnet negotiation"), std::string::npos) << notes_[0];
}

TEST_F(NetPortTest, OversizedSubnegotiationEndsTheConnection) {
  {
    FakeComPortServer server(FakeComPortServer::Mode::kOversizedAnswer);
    values_[1] = server.Url();
    Start();
    EXPECT_EQ(Open(1), kComNoPort);
    EXPECT_EQ(com_->LastErrno(), EPROTO);
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_NE(notes_[0].find("subnegotiation too long"), std::string::npos) << notes_[0];
  }
  // The same once the port is open: the line is gone, every line off.
  FakeComPortServer server(FakeComPortServer::Mode::kNoLines);
  values_[1] = server.Url();
  Do(&ComService::ComRelease);
  ASSERT_EQ(Open(1), 0);
  EXPECT_EQ(ModemLines(), (Lines{1, 0, 1, 1}));
  server.Send(B({'o', 'k', 255, 250, 44, 107}) + std::string(1000, 'x'));
  EXPECT_EQ(ReadAll(2), "ok");
  EXPECT_TRUE(WaitUntil([&] { return !com_->LineAlive(); }));
  EXPECT_EQ(ModemLines(), (Lines{0, 0, 0, 0}));
  EXPECT_TRUE(WaitUntil([&] { return !server.Connected(); })) << "we hung up";
}

// The device itself over a socket pair whose far end never reads: each DO
// asks for an answer, and past what the socket holds they would pile up.
// The tests' peers are told from a stranger that took their port (another
// test run on the machine): the listener must be the process's own.
TEST(TestPeers, ALoopbackListenerIsOwnedOnlyByTheProcessThatHoldsIt) {
  testing::TcpPeer peer;
  testing::RefusingLoopbackPort refusing;
  EXPECT_TRUE(testing::ListensOnLoopback(::getpid(), peer.port()));
  EXPECT_FALSE(testing::ListensOnLoopback(::getpid(), refusing.port())) << "bound, not listening";
  EXPECT_FALSE(testing::LoopbackAccepts(refusing.port()));
  // Another process (init here) does not hold this one's listener.
  EXPECT_FALSE(testing::ListensOnLoopback(1, peer.port()));
}

TEST(NetDevice, APeerThatFloodsNegotiationAndReadsNothingIsDropped) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
  const int small = 4096;
  ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  platform::UniqueFd peer(sv[1]);
  NetConnection c;
  c.fd.Reset(sv[0]);
  c.codec = std::make_unique<TelnetCodec>();
  std::unique_ptr<Device> dev = MakeNetDevice(std::move(c));
  std::string flood;
  for (int i = 0; i < 1024; ++i) flood += B({255, 253, 24});
  uint8_t buf[4096];
  ssize_t got = 0;
  size_t fed = 0;
  for (int round = 0; round < 100000 && got >= 0; ++round) {
    if (::send(peer.Get(), flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
      fed += flood.size();
    }
    got = dev->Read(buf, sizeof buf);
  }
  EXPECT_EQ(got, -EIO) << "fed " << fed << " bytes";
  EXPECT_LT(fed, 1u << 20) << "dropped soon after the socket filled";
  ModemLines lines{true, true, true, true};
  EXPECT_EQ(dev->GetModemLines(lines), 0);
  EXPECT_EQ(lines, ModemLines{});
}

// Line bytes that came during the connect are in the device, not on the
// socket: they reach the receive queue with nothing more arriving.
TEST(NetDevice, LineBytesKeptFromTheConnectArriveWithNothingMoreOnTheSocket) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
  platform::UniqueFd peer(sv[1]);
  NetConnection c;
  c.fd.Reset(sv[0]);
  c.codec = std::make_unique<TelnetCodec>();
  c.data = "\r\nRING\r\n";
  const std::string early = c.data;
  platform::ManualClock clock;
  IoThread io(clock, 16384, 8192);
  io.Start(MakeNetDevice(std::move(c)));
  EXPECT_TRUE(WaitUntil([&] { return io.RxCount() == static_cast<int>(early.size()); }))
      << io.RxCount();
  EXPECT_EQ(io.Read(100), early);
  io.Stop();
}

// One network device over a socket pair for the service: the far end is
// the test's, and the device stays reachable for it.
class SocketPairFactory final : public DeviceFactory {
 public:
  SocketPairFactory() {
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv);
    const int small = 4096;
    ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    near_.Reset(sv[0]);
    far_.Reset(sv[1]);
  }
  int Probe(int, bool) override { return 0; }
  std::unique_ptr<Device> Open(int, int& err) override {
    if (!near_.Valid()) {
      err = EBUSY;
      return nullptr;
    }
    NetConnection c;
    c.fd = std::move(near_);
    c.codec = std::make_unique<TelnetCodec>();
    auto dev = MakeNetDevice(std::move(c));
    device = dev.get();
    return dev;
  }
  int far() const { return far_.Get(); }
  Device* device = nullptr;

 private:
  platform::UniqueFd near_, far_;
};

// The program drops DTR while the server has stopped reading and the socket
// is full: the command waits in the device, and goes out as soon as the
// server reads again, with nothing else written after it.
TEST(NetDevice, ALineChangeAFullSocketCouldNotTakeGoesOutWhenThePeerReadsAgain) {
  auto owned = std::make_unique<SocketPairFactory>();
  SocketPairFactory& factory = *owned;
  platform::ManualClock clock;
  ComService com(std::move(owned), clock);
  int16_t st = 99;
  com.ComOpen(1, 2400, 0, 1, 8, st);
  ASSERT_EQ(st, 0);
  // A byte from the server, read: the I/O thread has settled into its wait.
  ASSERT_EQ(::send(factory.far(), "x", 1, MSG_NOSIGNAL), 1);
  ASSERT_TRUE(WaitUntil([&] {
    int16_t count = 0;
    com.ComRxCount(1, count, st);
    return count == 1;
  }));
  const std::string block(1000, 'x');
  while (factory.device->Write(reinterpret_cast<const uint8_t*>(block.data()), block.size()) > 0) {
  }
  com.ComDropDTR(1, st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(factory.device->HeldOutputEvents(), POLLOUT) << "the socket took the command at once";
  const std::string dtr_off = TelnetCodec::ComPortCommand(comport::kSetControl, comport::kDtrOff);
  std::string got;
  EXPECT_TRUE(WaitUntil([&] {
    char buf[4096];
    const ssize_t n = ::recv(factory.far(), buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    return got.size() >= dtr_off.size() &&
           got.compare(got.size() - dtr_off.size(), dtr_off.size(), dtr_off) == 0;
  })) << got.size()
      << " bytes arrived, not ending in DTR off";
}

// A server that says nothing but negotiation (here IAC NOP) is dropped
// after a bounded amount of it, instead of keeping us reading for ever.
TEST(NetDevice, APeerThatSendsOnlyNegotiationIsDropped) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
  platform::UniqueFd peer(sv[1]);
  NetConnection c;
  c.fd.Reset(sv[0]);
  c.codec = std::make_unique<TelnetCodec>();
  std::unique_ptr<Device> dev = MakeNetDevice(std::move(c));
  // Line bytes between the negotiation keep the line: a few notes each.
  uint8_t buf[4096];
  std::string got;
  for (int i = 0; i < 2000; ++i) {
    const std::string talk = B({255, 241, 255, 241, 255, 241}) + "d";
    ASSERT_EQ(::send(peer.Get(), talk.data(), talk.size(), MSG_NOSIGNAL), 7);
    const ssize_t n = dev->Read(buf, sizeof buf);
    ASSERT_GE(n, 0);
    got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  EXPECT_EQ(got, std::string(2000, 'd'));
  std::string flood;
  for (int i = 0; i < 2048; ++i) flood += B({255, 241});
  ssize_t n = 0;
  size_t fed = 0;
  for (int round = 0; round < 10000 && n >= 0; ++round) {
    if (::send(peer.Get(), flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
      fed += flood.size();
    }
    n = dev->Read(buf, sizeof buf);
    EXPECT_LE(n, 0);
  }
  EXPECT_EQ(n, -EIO) << "fed " << fed << " bytes";
  EXPECT_LT(fed, 1u << 20);
}

// A server that floods line bytes before it answers the negotiation: what
// the connection keeps of them is a small window, however much came.
TEST(NetConnect, AFloodBeforeTheNegotiationKeepsOnlyASmallWindow) {
  platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.Get(), 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&addr), &len);
  const size_t kFlood = 2u << 20;
  std::thread server([&] {
    platform::UniqueFd client(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::string chunk(64 * 1024, 'x');
    for (size_t sent = 0; sent < kFlood; sent += chunk.size()) {
      if (sent + chunk.size() >= kFlood) chunk.back() = 'y';
      if (::send(client.Get(), chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) return;
    }
    const std::string answer = B({255, 253, 44, 255, 250, 44, 105, 8, 255, 240});
    ::send(client.Get(), answer.data(), answer.size(), MSG_NOSIGNAL);
    char sink[4096];
    while (::recv(client.Get(), sink, sizeof sink, 0) > 0) {
    }
  });
  platform::ManualClock clock;
  TestNetWaiting waiting(clock);
  NetAddress address{NetAddress::Kind::kRfc2217, "127.0.0.1", ntohs(addr.sin_port)};
  NetConnection out;
  const platform::Outcome connected = ConnectNet(address, waiting.Get(), out);
  out.stream.reset();
  server.join();
  ASSERT_TRUE(connected) << connected.text;
  EXPECT_GT(out.data.size(), 0u);
  EXPECT_LE(out.data.size(), 4096u);
  EXPECT_EQ(out.data.back(), 'y') << "the latest bytes are the ones kept";
}

TEST_F(NetPortTest, HangUpMidUploadIsCarrierLostAndRetryConnectsAgain) {
  FakeComPortServer server(FakeComPortServer::Mode::kNoLines);
  values_[1] = server.Url();
  Start();
  ASSERT_EQ(Open(1), 0);
  ASSERT_TRUE(WaitUntil([&] { return server.Commands().size() >= 12; }));
  server.HangUpAfterData(32);  // within the first lead
  int16_t st = 99;
  com_->ComWrite(1, std::string(6000, 'z'), st);
  ASSERT_EQ(st, 0);
  EXPECT_TRUE(WaitUntil([&] { return !com_->LineAlive(); }));
  EXPECT_EQ(ModemLines(), (Lines{0, 0, 0, 0}));
  com_->ComWrite(1, "more", st);
  EXPECT_FALSE(com_->WaitTxDrained(1, clock_.MonotonicMs() + 60000)) << "no wait on a lost line";

  EXPECT_EQ(Do(&ComService::ComClose), 0);
  ASSERT_EQ(Open(1), 0);
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_TRUE(com_->LineAlive());
  EXPECT_EQ(ModemLines(), (Lines{1, 0, 1, 1}));
}

TEST_F(NetPortTest, RawTcpCarriesBytesAsTheyAreAndLoopsTheLines) {
  testing::TcpPeer peer;
  values_[3] = peer.Url();
  Start();
  ASSERT_EQ(Open(3, -1152), 0);
  EXPECT_EQ(ModemLines(3), (Lines{1, 0, 1, 1}));
  EXPECT_FALSE(com_->CarrierReported(3));
  const std::string bytes = AllBytes(4);
  int16_t st = 99;
  com_->ComWrite(3, bytes, st);
  ASSERT_TRUE(PumpUntil([&] { return peer.Received().size() >= bytes.size(); }));
  EXPECT_EQ(peer.Received(), bytes);
  peer.Send(bytes);
  EXPECT_EQ(ReadAll(bytes.size(), 3), bytes);
  EXPECT_EQ(Do(&ComService::ComDropDTR, 3), 0);
  EXPECT_EQ(ModemLines(3), (Lines{0, 0, 0, 1}));
  EXPECT_EQ(Do(&ComService::ComRaiseDTR, 3), 0);
  peer.HangUp();
  EXPECT_TRUE(WaitUntil([&] { return !com_->LineAlive(); }));
  EXPECT_EQ(ModemLines(3), (Lines{0, 0, 0, 0})) << "a dropped connection is carrier lost";
}

TEST_F(NetPortTest, PresenceScanMovesOnPastRefusedAndHangingPorts) {
  FakeComPortServer server(FakeComPortServer::Mode::kLines);
  testing::FullBacklogListener hanging;
  testing::RefusingLoopbackPort refusing;
  values_[1] = "rfc2217://127.0.0.1:" + std::to_string(refusing.port());
  values_[2] = server.Url();
  values_[3] = "socket://127.0.0.1:" + std::to_string(hanging.port());
  values_[4] = "rfc2217://127.0.0.1";  // no port: not an address
  int scanning = 0;
  Start([&] { return scanning == 3; });  // only port 3 can never answer
  std::vector<int> present, errors;
  std::vector<int64_t> spent;
  for (int16_t port = 1; port <= 4; ++port) {
    scanning = port;
    const int64_t before = clock_.MonotonicMs();
    const int16_t st = Open(port);
    present.push_back(st == 0);
    errors.push_back(st == 0 ? 0 : com_->LastErrno());
    spent.push_back(clock_.MonotonicMs() - before);
    int16_t ignored;
    com_->ComClose(port, ignored);
    com_->ComRelease(port, ignored);
  }
  EXPECT_EQ(present, (std::vector<int>{0, 1, 0, 0}));
  EXPECT_EQ(errors, (std::vector<int>{ECONNREFUSED, 0, ETIMEDOUT, EINVAL}));
  EXPECT_EQ(spent, (std::vector<int64_t>{0, 0, kNetConnectBoundMs, 0}))
      << "refused at once, the hanging one within its bound";
}

// A value with a network scheme that is no address: the presence scan's
// open, close and release each probe it, the trace says why once, and the
// reason is there for the debug list.
TEST_F(NetPortTest, MalformedAddressIsAbsentWithItsReasonTracedOnce) {
  for (const std::string value :
       {"socket://[::1", "socket://host:99999", "rfc2217://", "rfc2217://127.0.0.1:0",
        "RFC2217://127.0.0.1", "socket://[127.0.0.1]:80", "socket://::1:80"}) {
    SCOPED_TRACE(value);
    notes_.clear();
    values_[1] = value;
    Start();
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(Open(1), kComNoPort);
      EXPECT_EQ(com_->LastErrno(), EINVAL);
      Do(&ComService::ComClose);
      Do(&ComService::ComRelease);
    }
    EXPECT_EQ(notes_,
              (std::vector<std::string>{"COM1 " + value +
                                        ": not a network port address (HOST:PORT); port absent"}));
    EXPECT_EQ(factory_->Reason(1), "not a network port address (HOST:PORT)");
  }
}

// A plain port whose host the program cannot tell is this machine works,
// and the trace says once that its line is not encrypted. "127.1" reaches
// the loopback, but only addresses written out count as loopback.
TEST_F(NetPortTest, APlainPortBeyondLoopbackIsTracedOnceAsNotEncrypted) {
  FakeComPortServer server(FakeComPortServer::Mode::kLines);
  values_[1] = "rfc2217://127.1:" + std::to_string(server.port());
  values_[2] = server.Url();
  Start();
  for (int16_t port : {1, 2, 1}) {
    SCOPED_TRACE(port);
    ASSERT_EQ(Open(port), 0);
    Do(&ComService::ComClose, port);
    Do(&ComService::ComRelease, port);
  }
  EXPECT_EQ(notes_, (std::vector<std::string>{
                        "COM1 " + values_[1] +
                        ": the line is not encrypted, the order crosses the network as it is "
                        "(a +tls:// port encrypts it)"}));
}

TEST_F(NetPortTest, QuickProbeDoesNotConnect) {
  FakeComPortServer server(FakeComPortServer::Mode::kLines);
  values_[1] = server.Url();
  Start();
  int16_t st = 99;
  com_->ComSetPacing(1, 0, st);  // a closed-port operation: the quick probe only
  EXPECT_EQ(st, 0);
  EXPECT_EQ(server.Connections(), 0);
  com_->ComCheck(1, st);  // the thorough one connects and hangs up
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(WaitUntil([&] { return server.Connections() == 1 && !server.Connected(); }));
}

}  // namespace
}  // namespace orderkit::serial
