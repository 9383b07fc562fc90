// Network ports over TLS against a real ser2net on the loopback address,
// with certificates the test makes: what gets through, and every refusal
// leaving the port absent with its reason.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "serial/com_service.h"
#include "serial/io_thread.h"
#include "serial/net/net_device.h"
#include "serial/ports/port_device_factory.h"
#include "support/net_peers.h"
#include "support/open_fds.h"
#include "support/port_table.h"
#include "support/pty_pair.h"
#include "support/recording_port_report.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "support/tls_peers.h"
#include "support/tls_server.h"
#include "support/wait_until.h"

namespace orderkit::serial {
namespace {

namespace fs = std::filesystem;
using orderkit::testing::PtyPair;
using orderkit::testing::WaitUntil;
using testing::FakeComPortServer;
using testing::Ser2net;
using testing::TcpPeer;
using testing::TestNetWaiting;
using testing::TestPki;
using testing::TlsServer;

// One CA and its certificates for the whole program: RSA keys take a while.
const TestPki& Pki() {
  static const fs::path dir = orderkit::testing::MakeTempDir("orderkit-tls");
  static TestPki pki(dir);
  static const bool made = [] {
    std::string error;
    const bool ok = pki.Make(error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }();
  EXPECT_TRUE(made);
  return pki;
}

class TlsPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    dir_ = orderkit::testing::MakeTempDir("orderkit-tls-case");
    ASSERT_FALSE(dir_.empty());
    tls_.ca_file = Pki().File("ca.crt");
  }
  void TearDown() override {
    com_.reset();
    ser2net_.Stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // ser2net with Telnet (RFC 2217) over TLS in front of the pty, its
  // certificate `cert`; `ssl_extra` adds options of the ssl layer.
  void StartSer2net(const std::string& cert, const std::string& ssl_extra = "",
                    const std::string& options = "") {
    std::string error;
    ASSERT_TRUE(ser2net_.Start(dir_,
                               "  accepter: telnet(rfc2217),ssl(key=" + Pki().File(cert + ".key") +
                                   ",cert=" + Pki().File(cert + ".crt") + ssl_extra +
                                   "),tcp,127.0.0.1,@PORT@\n" + "  connector: serialdev," +
                                   pty_.path() + ",9600n81,local\n" + options,
                               error))
        << error;
  }
  // ser2net with a plain RFC 2217 accepter in front of the same pty.
  void StartPlainSer2net() {
    std::string error;
    ASSERT_TRUE(ser2net_.Start(dir_,
                               "  accepter: telnet(rfc2217),tcp,127.0.0.1,@PORT@\n"
                               "  connector: serialdev," +
                                   pty_.path() + ",9600n81,local\n",
                               error))
        << error;
  }
  std::string Url(const std::string& scheme, const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(ser2net_.port());
  }

  void StartService(std::function<bool()> stuck = nullptr) {
    waiting_ = std::make_unique<TestNetWaiting>(clock_, std::move(stuck));
    auto factory = std::make_unique<PortDeviceFactory>(ports_, waiting_->Get(), &report_);
    factory->SetTls(tls_);
    factory_ = factory.get();
    com_ = std::make_unique<ComService>(std::move(factory), clock_);
  }
  int16_t Open(int16_t port, int16_t speed = 2400) {
    int16_t st = 99;
    com_->ComOpen(port, speed, 0, 1, 8, st);
    return st;
  }
  std::string ReadPty(size_t want) {
    std::string got;
    WaitUntil([&] {
      char buf[512];
      const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      clock_.Advance(20);  // the paced bytes leave
      return got.size() >= want;
    });
    return got;
  }
  std::string ReadPort(size_t want) {
    std::string got;
    WaitUntil([&] {
      int16_t st = 0;
      got += com_->ComRead(1, 1024, st);
      return got.size() >= want;
    });
    return got;
  }
  speed_t PtySpeed() {
    termios t{};
    ::tcgetattr(pty_.slave(), &t);
    return ::cfgetospeed(&t);
  }
  // The port is absent, with one note naming `why`, which is also the
  // reason the debug list shows.
  void ExpectAbsent(const std::string& why, int err) {
    EXPECT_EQ(Open(1), kComNoPort);
    EXPECT_EQ(com_->LastErrno(), err);
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_NE(notes_[0].find("COM1 " + values_[1] + ": "), std::string::npos) << notes_[0];
    EXPECT_NE(notes_[0].find(why), std::string::npos) << notes_[0];
    EXPECT_NE(notes_[0].find("; port absent"), std::string::npos) << notes_[0];
    EXPECT_NE(factory_->Reason(1).find(why), std::string::npos) << factory_->Reason(1);
  }

  PtyPair pty_;
  fs::path dir_;
  Ser2net ser2net_;
  TlsSettings tls_;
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

TEST_F(TlsPortTest, Rfc2217OverTlsCarriesDataBothWaysAndSetsTheSpeed) {
  ASSERT_NO_FATAL_FAILURE(StartSer2net("server"));
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    values_[1] = Url("rfc2217+tls", host);
    StartService();
    ASSERT_EQ(Open(1, -1152), 0) << (notes_.empty() ? "" : notes_[0]);  // 115200
    EXPECT_TRUE(notes_.empty()) << notes_[0];
    EXPECT_TRUE(WaitUntil([&] { return PtySpeed() == B115200; })) << PtySpeed();
    int16_t st = 99;
    std::string bytes;
    for (int i = 0; i < 2048; ++i) bytes += static_cast<char>(i & 255);
    com_->ComWrite(1, bytes, st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(ReadPty(bytes.size()), bytes);
    ASSERT_EQ(::write(pty_.master(), "\r\nOK\r\n", 6), 6);
    EXPECT_EQ(ReadPort(6), "\r\nOK\r\n");
    com_->ComClose(1, st);
    com_->ComRelease(1, st);
    com_.reset();
  }
}

// Each refusal: the port is absent, its reason traced and kept.
TEST_F(TlsPortTest, ServersWeCannotTrustAreAbsentPortsWithTheirReason) {
  struct Case {
    const char* name;
    const char* cert;  // the server's
    const char* host;
    const char* ca;  // the CA file we are given
    const char* why;
  };
  const std::vector<Case> cases = {
      {"another CA", "rogue", "127.0.0.1", "ca.crt",
       "certificate verify failed: unable to get local issuer certificate"},
      {"not trusted without a CA file", "server", "127.0.0.1", "",
       "certificate verify failed: unable to get local issuer certificate"},
      {"an IP address not in the certificate", "wrong", "127.0.0.1", "ca.crt",
       "certificate verify failed: IP address mismatch"},
      {"a name not in the certificate", "wrong", "localhost", "ca.crt",
       "certificate verify failed: hostname mismatch"},
      {"expired", "expired", "127.0.0.1", "ca.crt",
       "certificate verify failed: certificate has expired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notes_.clear();
    ASSERT_NO_FATAL_FAILURE(StartSer2net(c.cert));
    tls_.ca_file = *c.ca ? Pki().File(c.ca) : "";
    values_[1] = Url("rfc2217+tls", c.host);
    StartService();
    ASSERT_NO_FATAL_FAILURE(ExpectAbsent(c.why, EACCES));
  }
}

TEST_F(TlsPortTest, APlainServerOnATlsPortIsRefusedNeverUsedInTheClear) {
  ASSERT_NO_FATAL_FAILURE(StartPlainSer2net());
  values_[1] = Url("rfc2217+tls");
  StartService();
  ASSERT_NO_FATAL_FAILURE(ExpectAbsent("TLS handshake failed: ", EPROTO));
}

TEST_F(TlsPortTest, ATlsServerOnAPlainPortIsAnUnusableLineNotAHang) {
  ASSERT_NO_FATAL_FAILURE(StartSer2net("server"));
  values_[1] = Url("rfc2217");
  StartService();
  ASSERT_NO_FATAL_FAILURE(ExpectAbsent("the server hung up", ECONNRESET));
  // Bytes as they are connect, and the line dies at the first bytes.
  int16_t ignored;
  com_->ComRelease(1, ignored);
  values_[2] = Url("socket");
  ASSERT_EQ(Open(2), 0);
  int16_t st = 99;
  com_->ComWrite(2, "ATZ\r" + std::string(400, 'A'), st);
  EXPECT_TRUE(WaitUntil([&] {
    clock_.Advance(50);
    return !com_->LineAlive();
  }));
}

TEST_F(TlsPortTest, ClientCertificateIsRequiredByTheServerAndAcceptedWhenSet) {
  const fs::path allowed = dir_ / "auth" / "orderkit" / "allowed_certs";
  fs::create_directories(allowed);
  fs::copy_file(Pki().File("client.crt"), allowed / "client.crt");
  ASSERT_EQ(testing::RunProgram({"openssl", "rehash", allowed.string()}, dir_ / "rehash.log"), 0);
  ASSERT_NO_FATAL_FAILURE(StartSer2net(
      "server", ",clientauth", "  options:\n    authdir: " + (dir_ / "auth").string() + "\n"));
  values_[1] = Url("rfc2217+tls");
  StartService();
  ASSERT_NO_FATAL_FAILURE(ExpectAbsent(
      "the server asks for a client certificate and none is set (TLS Certificate, TLS Key)",
      EACCES));

  // Set, but its key is readable by others: refused before connecting.
  const std::string loose = (dir_ / "loose.key").string();
  fs::copy_file(Pki().File("client.key"), loose);
  ::chmod(loose.c_str(), 0644);
  tls_.cert_file = Pki().File("client.crt");
  tls_.key_file = loose;
  notes_.clear();
  StartService();
  ASSERT_NO_FATAL_FAILURE(ExpectAbsent("may be read by others", EACCES));

  tls_.key_file = Pki().File("client.key");
  notes_.clear();
  StartService();
  ASSERT_EQ(Open(1), 0) << (notes_.empty() ? "" : notes_[0]) << ser2net_.Output();
  int16_t st = 99;
  com_->ComWrite(1, "ATZ\r", st);
  EXPECT_EQ(ReadPty(4), "ATZ\r");
}

// A server that asks for a client certificate but does not require one
// takes us without: we answer with none and it decides. One that requires
// it refuses us, and the reason says so. TLS 1.2 and 1.3 alike (in 1.3 the
// server judges after our side of the handshake has ended).
TEST_F(TlsPortTest, AClientCertificateAskedForButNotRequiredIsAnsweredWithNone) {
  for (const char* version : {"-tls1_2", "-tls1_3"}) {
    for (const bool required : {false, true}) {
      SCOPED_TRACE(std::string(version) + (required ? " -Verify" : " -verify"));
      testing::OpensslServer server;
      std::string error;
      ASSERT_TRUE(server.Start(dir_,
                               {"-cert", Pki().File("server.crt"), "-key", Pki().File("server.key"),
                                required ? "-Verify" : "-verify", "1", version, "-rev"},
                               error))
          << error;
      values_[1] = "socket+tls://127.0.0.1:" + std::to_string(server.port());
      notes_.clear();
      StartService();
      if (required) {
        ASSERT_NO_FATAL_FAILURE(ExpectAbsent(
            "the server asks for a client certificate and none is set (TLS Certificate, TLS Key)",
            EACCES));
        continue;
      }
      ASSERT_EQ(Open(1), 0) << (notes_.empty() ? "" : notes_[0]) << server.Output();
      int16_t st = 99;
      com_->ComWrite(1, "ATZ\n", st);  // the server sends each line back reversed
      std::string got;
      EXPECT_TRUE(WaitUntil([&] {
        clock_.Advance(20);  // the paced bytes leave
        got += com_->ComRead(1, 1024, st);
        return got.find("ZTA") != std::string::npos;
      })) << got
          << server.Output();
      com_->ComClose(1, st);
      com_->ComRelease(1, st);
      com_.reset();
    }
  }
}

// The server goes away while we write: the line is lost, and the program
// lives on (a write to a gone peer must not raise SIGPIPE, which the test
// program, like ORDERKIT, does not ignore), over TLS and in the clear.
TEST_F(TlsPortTest, AServerThatVanishesMidWriteIsALostLineNotASignal) {
  ASSERT_EQ(::signal(SIGPIPE, SIG_DFL), SIG_DFL);
  for (const bool tls : {true, false}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    if (tls) {
      ASSERT_NO_FATAL_FAILURE(StartSer2net("server"));
    } else {
      ASSERT_NO_FATAL_FAILURE(StartPlainSer2net());
    }
    NetAddress address{NetAddress::Kind::kRawTcp, "127.0.0.1", ser2net_.port(), tls};
    TestNetWaiting waiting(clock_);
    NetConnection connection;
    const platform::Outcome connected =
        ConnectNet(address, waiting.Get(), connection, std::make_shared<TlsClient>(tls_));
    ASSERT_TRUE(connected) << connected.text;
    std::unique_ptr<Device> dev = MakeNetDevice(std::move(connection));
    const uint8_t hello[] = {'A', 'T', '\r'};
    ASSERT_EQ(dev->Write(hello, sizeof hello), 3);
    EXPECT_EQ(ReadPty(3), "AT\r");
    ser2net_.Kill();
    // Only writes, no read that would notice the reset first.
    std::string block(1000, 'x');
    ssize_t n = 0;
    for (int i = 0; i < 2000 && n >= 0; ++i) {
      n = dev->Write(reinterpret_cast<const uint8_t*>(block.data()), block.size());
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(n, -EIO);
  }
}

TEST_F(TlsPortTest, FilesWeCannotReadAreNamedInTheReason) {
  ASSERT_NO_FATAL_FAILURE(StartSer2net("server"));
  values_[1] = Url("socket+tls");
  tls_.ca_file = (dir_ / "no-such-ca.crt").string();
  StartService();
  ASSERT_NO_FATAL_FAILURE(ExpectAbsent("cannot read the TLS CA file", ENOENT));
  tls_ = {Pki().File("ca.crt"), Pki().File("client.crt"), ""};
  notes_.clear();
  StartService();
  ASSERT_NO_FATAL_FAILURE(ExpectAbsent("needs both TLS Certificate and TLS Key", EINVAL));
}

// The threads of this process.
int Threads() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A TLS file that is no regular file, or too large to be one we can use,
// is refused without blocking and without a connection, the file named in
// the reason; its kind or the bound is said.
TEST_F(TlsPortTest, TlsFilesThatAreNoRegularFilesOrTooLargeAreRefusedNamingTheFile) {
  TcpPeer peer;
  values_[1] = "socket+tls://127.0.0.1:" + std::to_string(peer.port());
  const std::string big = (dir_ / "big.crt").string();
  { std::ofstream(big) << ""; }
  ASSERT_EQ(::truncate(big.c_str(), kTlsFileMaxBytes + 1), 0);
  const std::string fifo = (dir_ / "fifo.crt").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string key_fifo = (dir_ / "fifo.key").string();
  ASSERT_EQ(::mkfifo(key_fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    TlsSettings tls;
    std::string why;
    int err;
  } cases[] = {
      {"a FIFO as CA file",
       {fifo, "", ""},
       "the TLS CA file " + fifo + " is not a regular file (a FIFO)",
       EINVAL},
      {"a device as CA file",
       {"/dev/zero", "", ""},
       "the TLS CA file /dev/zero is not a regular file (a character device)",
       EINVAL},
      {"a folder as CA file",
       {dir_.string(), "", ""},
       "the TLS CA file " + dir_.string() + " is not a regular file (a folder)",
       EINVAL},
      {"a CA file over the bound",
       {big, "", ""},
       "the TLS CA file " + big + " is larger than 1024 KiB",
       EFBIG},
      {"a FIFO as key",
       {Pki().File("ca.crt"), Pki().File("client.crt"), key_fifo},
       "the TLS key " + key_fifo + " is not a regular file (a FIFO)",
       EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notes_.clear();
    tls_ = c.tls;
    StartService();
    ASSERT_NO_FATAL_FAILURE(ExpectAbsent(c.why, c.err));
  }
  EXPECT_EQ(peer.Connections(), 0);
}

// A FIFO as CA file, over several Retry cycles of the program: every
// attempt is refused at once, and no thread or descriptor is left behind.
TEST_F(TlsPortTest, AFifoAsCaFileLeavesNoThreadOrConnectionOverRetries) {
  TcpPeer peer;
  values_[1] = "socket+tls://127.0.0.1:" + std::to_string(peer.port());
  const std::string fifo = (dir_ / "ca.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  tls_.ca_file = fifo;
  StartService();
  const int threads = Threads();
  const std::set<int> fds = orderkit::testing::OpenFds();
  for (int attempt = 0; attempt < 6; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(Open(1), kComNoPort);
    EXPECT_NE(factory_->Reason(1).find(fifo + " is not a regular file"), std::string::npos)
        << factory_->Reason(1);
    int16_t st = 0;
    com_->ComRelease(1, st);
  }
  // The connecting threads have ended (each ends once it has said why).
  EXPECT_TRUE(WaitUntil([&] { return Threads() == threads; })) << Threads() << " vs " << threads;
  EXPECT_EQ(orderkit::testing::OpenFds(), fds);
  EXPECT_EQ(peer.Connections(), 0);
  EXPECT_EQ(clock_.MonotonicMs(), 0) << "an attempt waited for its bound";
}

// The files are read once, at the first TLS connection: a later attempt of
// the same run uses what was read, whatever became of the files since.
TEST_F(TlsPortTest, TlsFilesAreReadOncePerRun) {
  ASSERT_NO_FATAL_FAILURE(StartSer2net("server"));
  values_[1] = Url("rfc2217+tls");
  const fs::path ca = dir_ / "ca.crt";
  fs::copy_file(Pki().File("ca.crt"), ca);
  tls_.ca_file = ca.string();
  StartService();
  int16_t st = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_EQ(Open(1), 0) << (notes_.empty() ? "" : notes_[0]);
    com_->ComClose(1, st);
    com_->ComRelease(1, st);
    fs::remove(ca);
    ASSERT_EQ(::mkfifo(ca.c_str(), 0600), 0);  // would block a reader
  }
  EXPECT_TRUE(notes_.empty()) << notes_[0];
}

// A server that takes the connection and never answers the handshake: the
// attempt ends at the connect's bound, on the test's clock.
TEST_F(TlsPortTest, AStalledHandshakeEndsAtTheBound) {
  FakeComPortServer server(FakeComPortServer::Mode::kStall);
  values_[1] = "rfc2217+tls://127.0.0.1:" + std::to_string(server.port());
  StartService([&] { return !server.Raw().empty(); });  // our hello has arrived
  ASSERT_NO_FATAL_FAILURE(ExpectAbsent("no answer to the TLS handshake in time", ETIMEDOUT));
  EXPECT_EQ(clock_.MonotonicMs(), kNetConnectBoundMs);
}

// Bytes that are no pattern a short cycle could fake: every position its own.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// One record of nearly 16 KiB, four reads' worth, and then the server says
// nothing more: the part the session decoded but the first read could not
// take must reach the receive queue all the same (the socket has nothing
// left to announce it with).
TEST_F(TlsPortTest, ARecordLargerThanOneReadArrivesWholeWithoutMoreFromTheServer) {
  TlsServer server(Pki().File("server.crt"), Pki().File("server.key"));
  values_[1] = "socket+tls://127.0.0.1:" + std::to_string(server.port());
  StartService();
  ASSERT_EQ(Open(1), 0) << (notes_.empty() ? "" : notes_[0]);
  std::string error;
  ASSERT_TRUE(server.Ready(error)) << error;
  int16_t st = 99;
  com_->ComSetRxBuffer(1, 16000, st);
  ASSERT_EQ(st, 0);
  const std::string record = Pattern(16000);
  ASSERT_TRUE(server.Send(record));
  int16_t count = 0;
  EXPECT_TRUE(WaitUntil([&] {
    com_->ComRxCount(1, count, st);
    return count == static_cast<int16_t>(record.size());
  })) << count
      << " of " << record.size() << " bytes arrived";
  const std::string got = ReadPort(record.size());
  EXPECT_TRUE(got == record) << got.size() << " bytes read, not the record's";
}

// The TLS session and its socket for a device of the test's own making,
// connected to `server`; `send_buffer` as SO_SNDBUF when not 0.
std::unique_ptr<NetStream> ConnectTo(const TlsServer& server, const TlsSettings& tls,
                                     int send_buffer, std::string& note) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (send_buffer > 0) {
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(server.port());
  const int raw_fd = fd.Get();
  auto wait = [raw_fd](short events) {
    pollfd p{raw_fd, events, 0};
    return ::poll(&p, 1, 5000) > 0;
  };
  if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 &&
      (errno != EINPROGRESS || !wait(POLLOUT))) {
    note = "cannot connect";
    return nullptr;
  }
  TlsClient client(tls);
  platform::OutcomeOf<std::unique_ptr<NetStream>> session =
      client.Connect(std::move(fd), "127.0.0.1", wait);
  note = session.text;
  return std::move(session.value);
}

// A record that opens with more Telnet negotiation than one read takes and
// carries line bytes after it: the read that finds only negotiation is not
// the end of what the session holds.
TEST_F(TlsPortTest, LineBytesAfterAReadsWorthOfNegotiationInOneRecordArrive) {
  TlsServer server(Pki().File("server.crt"), Pki().File("server.key"));
  std::string note;
  NetConnection connection;
  connection.stream = ConnectTo(server, tls_, 0, note);
  ASSERT_TRUE(connection.stream) << note;
  connection.codec = std::make_unique<TelnetCodec>();
  std::string error;
  ASSERT_TRUE(server.Ready(error)) << error;
  IoThread io(clock_, 16384, 8192);
  io.Start(MakeNetDevice(std::move(connection)));
  std::string record;
  for (int i = 0; i < 3000; ++i) record += "\xFF\xF1";  // IAC NOP
  record += "\r\nCONNECT 2400\r\n";
  ASSERT_TRUE(server.Send(record));
  EXPECT_TRUE(WaitUntil([&] { return io.RxCount() == 16; })) << io.RxCount();
  EXPECT_EQ(io.Read(100), "\r\nCONNECT 2400\r\n");
  io.Stop();
}

// A write the session could not put on the socket whole (the server had
// stopped reading and the socket was full) is finished by the I/O thread
// as soon as the server reads again, with no further write of ours to
// carry it.
TEST_F(TlsPortTest, AWriteHeldByAFullSocketIsFinishedWhenTheServerReadsAgain) {
  // Small buffers on both sides, so the socket is full long before the
  // block is on it.
  TlsServer server(Pki().File("server.crt"), Pki().File("server.key"), 4096);
  std::string note;
  NetConnection connection;
  connection.stream = ConnectTo(server, tls_, 4096, note);
  ASSERT_TRUE(connection.stream) << note;
  std::string error;
  ASSERT_TRUE(server.Ready(error)) << error;
  std::unique_ptr<Device> device = MakeNetDevice(std::move(connection));
  // A line fast enough that the pacer lets the whole block go at once.
  ASSERT_EQ(device->Configure({4000000, 0, 1, 8}), 0);
  Device* dev = device.get();
  IoThread io(clock_, 128 * 1024, 4096);
  io.Start(std::move(device));

  const std::string block = Pattern(64 * 1024);
  ASSERT_TRUE(
      io.Write(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int>(block.size())));
  int64_t sent = 0;
  int queued = 0;
  io.PeekTxCount(sent, queued);
  ASSERT_EQ(queued, 0) << "the device took the block";
  ASSERT_NE(dev->HeldOutputEvents(), 0) << "the socket was full before the block was on it";

  const std::string got = server.Read(block.size(), 5000);
  EXPECT_TRUE(got == block) << got.size() << " of " << block.size() << " bytes arrived";
  io.Stop();
}
}  // namespace
}  // namespace orderkit::serial
