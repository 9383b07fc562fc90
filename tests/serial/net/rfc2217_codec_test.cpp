/*
 * Pins down the Telnet side of a serial port reached over the network: what the client sends, how
 * it strips the protocol from incoming bytes, and when it gives up. The decoding tests write a
 * stream with B, push it through Feed and compare data and replies, the binary ones as hex text. A
 * codec keeps its state between Feed calls, so each table row gets a new one. The last test covers
 * which hosts count as loopback.
 */
#include "serial/net/rfc2217_codec.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "serial/net/net_address.h"

namespace orderkit::serial {
namespace {

// Takes ints because 255 would be a narrowing error in a braced list of signed char, and appends
// singly so that a 0 byte stays in the string.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Reading bytes as unsigned char keeps 0xFF at two digits; a signed char would widen to a negative
// int and print eight.
std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

struct Decoded {
  std::string data, replies;
  bool ok = true;
  int error = 0;
  std::string why;  // what the failure said
};

// The output strings start empty on each call, so the result holds just what this piece produced,
// while the codec carries on from the previous one.
Decoded Feed(TelnetCodec& codec, const std::string& in) {
  Decoded d;
  BufferByteSource src(in);
  const platform::Outcome decoded = codec.Decode(src, d.data, d.replies);
  d.ok = decoded.ok();
  d.error = decoded.error;
  d.why = decoded.text;
  return d;
}

// Options 0 and 3 are asked for in both directions, but 44 only as WILL, so the server answers
// that one with DO or DONT.
TEST(TelnetCodec, OpensWithBinarySgaAndComPort) {
  EXPECT_EQ(Hex(TelnetCodec::OpeningRequests()),
            Hex(B({IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 44})));
}

struct NegotiationCase {
  const char* name;
  std::string in;
  std::string replies;
  TelnetCodec::ComPort com_port;
};

TEST(TelnetCodec, AnswersNegotiation) {
  using CP = TelnetCodec::ComPort;
  // The codec treats its opening requests as already sent, although no row sends them. DO 0
  // therefore counts as an answer and gets silence, whereas DO 24 is news and is turned down with
  // WONT 24.
  const std::vector<NegotiationCase> cases = {
      {"answers to our requests need no reply",
       B({IAC, DO, 0, IAC, WILL, 0, IAC, DO, 3, IAC, WILL, 3, IAC, DO, 44}), "", CP::kAccepted},
      {"echo and terminal type refused", B({IAC, WILL, 1, IAC, DO, 24}),
       B({IAC, DONT, 1, IAC, WONT, 24}), CP::kPending},
      {"refusing the com port option", B({IAC, DONT, 44}), "", CP::kRefused},
      {"an accepted option withdrawn is acknowledged", B({IAC, DO, 0, IAC, DONT, 0}),
       B({IAC, WONT, 0}), CP::kPending},
      {"peer turns binary off after agreeing", B({IAC, WILL, 0, IAC, WONT, 0}), B({IAC, DONT, 0}),
       CP::kPending},
      {"a repeated request is not answered again", B({IAC, DO, 44, IAC, DO, 44}), "",
       CP::kAccepted},
      {"the server offering com port control itself is refused", B({IAC, WILL, 44}),
       B({IAC, DONT, 44}), CP::kPending},
      {"withdrawn after acceptance", B({IAC, DO, 44, IAC, DONT, 44}), B({IAC, WONT, 44}),
       CP::kRefused},
      {"refusals of refused options are ignored", B({IAC, WONT, 1, IAC, DONT, 24}), "",
       CP::kPending},
  };
  for (const auto& c : cases) {
    TelnetCodec codec;
    const Decoded d = Feed(codec, c.in);
    EXPECT_TRUE(d.ok) << c.name;
    EXPECT_EQ(d.data, "") << c.name;
    EXPECT_EQ(Hex(d.replies), Hex(c.replies)) << c.name << ": " << Hex(c.in);
    EXPECT_EQ(codec.com_port(), c.com_port) << c.name;
  }
}

TEST(TelnetCodec, UndoublesIacAndSkipsPlainCommands) {
  TelnetCodec codec;
  const Decoded d = Feed(codec, B({'a', IAC, IAC, 'b', IAC, 241, 'c', IAC, 249, IAC, IAC}));
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(Hex(d.data), Hex(B({'a', 255, 'b', 'c', 255})));
}

TEST(TelnetCodec, TakesModemStateAndDtrAnswer) {
  TelnetCodec codec;
  // -1 lies outside the byte range, so "nothing received yet" differs from every real value,
  // including the 0xFF below.
  EXPECT_EQ(codec.modem_state(), -1);
  EXPECT_EQ(codec.dtr_answer(), -1);
  // A value byte of 0xFF arrives doubled inside the subnegotiation.
  Decoded d = Feed(codec, B({'x', IAC, SB, 44, 107, IAC, IAC, IAC, SE, 'y'}));
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.data, "xy");
  EXPECT_EQ(codec.modem_state(), 0xFF);
  Feed(codec, B({IAC, SB, 44, 107, 0xB0, IAC, SE, IAC, SB, 44, 105, 7, IAC, SE}));
  EXPECT_EQ(codec.modem_state(), 0xB0);
  EXPECT_EQ(codec.dtr_answer(), 0);  // echoed the question: no DTR to tell
  // The 8 sets the answer to 1, and the 7 after it must not pull it back to 0.
  Feed(codec, B({IAC, SB, 44, 105, 8, IAC, SE, IAC, SB, 44, 105, 7, IAC, SE}));
  EXPECT_EQ(codec.dtr_answer(), 1);
  // Replies we do not act on, requests meant for a server, other options.
  d = Feed(codec, B({IAC, SB, 44,  101, 0,   0,  9,  96, IAC, SE, IAC, SB,
                     44,  0,  IAC, SE,  IAC, SB, 24, 1,  IAC, SE, 'z'}));
  // The three are swallowed whole, up to their IAC SE; the first is a baud reply of 9 * 256 + 96 =
  // 2400.
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.data, "z");
}

TEST(TelnetCodec, SplitAnywhereGivesTheSameResult) {
  const std::string stream = B({'a', IAC, IAC, IAC, WILL, 1,  IAC, SB,  44,  107,
                                IAC, IAC, IAC, SE,  IAC,  DO, 44,  'b', IAC, IAC});
  TelnetCodec whole;
  const Decoded all = Feed(whole, stream);
  // Both ends are included, so the 20 bytes give 21 cuts. Cut 2 ends on a lone IAC, which the
  // codec has to hold until the next byte shows it was a doubled 255.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    TelnetCodec codec;
    Decoded a = Feed(codec, stream.substr(0, cut));
    const Decoded b = Feed(codec, stream.substr(cut));
    EXPECT_TRUE(a.ok && b.ok) << cut;
    EXPECT_EQ(Hex(a.data + b.data), Hex(all.data)) << "cut at " << cut;
    EXPECT_EQ(Hex(a.replies + b.replies), Hex(all.replies)) << "cut at " << cut;
    EXPECT_EQ(codec.modem_state(), 0xFF) << cut;
    EXPECT_EQ(codec.com_port(), TelnetCodec::ComPort::kAccepted) << cut;
  }
}

TEST(TelnetCodec, BrokenStreamsFailForGood) {
  const std::string oversized =
      B({IAC, SB, 44, 107}) + std::string(TelnetCodec::kMaxSubnegotiation, 'x') + B({IAC, SE});
  // The limit counts the option and command bytes too. Here 44, 107 and the letters fill it
  // exactly, so it is the doubled IACs that overflow it and must be length-checked like plain
  // bytes.
  const std::string oversized_iac = B({IAC, SB, 44, 107}) +
                                    std::string(TelnetCodec::kMaxSubnegotiation - 2, 'x') +
                                    B({IAC, IAC, IAC, IAC, IAC, SE});
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"end of subnegotiation outside one", B({'a', IAC, SE})},
      {"command byte Telnet does not define", B({IAC, 17})},
      {"subnegotiation without option", B({IAC, SB, IAC, SE})},
      {"com port subnegotiation without command", B({IAC, SB, 44, IAC, SE})},
      {"baud rate reply cut short", B({IAC, SB, 44, 101, 0, 9, IAC, SE})},
      {"modem state without value", B({IAC, SB, 44, 107, IAC, SE})},
      {"negotiation inside a subnegotiation", B({IAC, SB, 44, 107, 1, IAC, WILL, 1})},
      {"oversized subnegotiation", oversized},
      {"oversized by doubled IAC", oversized_iac},
  };
  for (const auto& [name, in] : cases) {
    TelnetCodec codec;
    const Decoded d = Feed(codec, in);
    EXPECT_FALSE(d.ok) << name;
    EXPECT_EQ(d.error, EPROTO) << name;
    const std::string lead = "broken Telnet stream: ";
    EXPECT_EQ(d.why.substr(0, lead.size()), lead) << name;
    EXPECT_GT(d.why.size(), lead.size()) << name;
    // Nothing more is taken, not even plain data.
    const Decoded after = Feed(codec, "more");
    EXPECT_FALSE(after.ok) << name;
    EXPECT_EQ(after.data, "") << name;
  }
  // At the limit exactly it is still taken.
  TelnetCodec codec;
  const Decoded d =
      Feed(codec, B({IAC, SB, 44, 107}) + std::string(TelnetCodec::kMaxSubnegotiation - 2, 'x') +
                      B({IAC, SE, 'k'}));
  EXPECT_TRUE(d.ok) << d.why;
  EXPECT_EQ(d.data, "k");
}

TEST(TelnetCodec, EncodesCommandsAndData) {
  // 115200 is 0x0001C200, sent as four bytes, highest first.
  EXPECT_EQ(Hex(TelnetCodec::ComPortCommand(1, TelnetCodec::BaudValue(115200))),
            Hex(B({IAC, SB, 44, 1, 0x00, 0x01, 0xC2, 0x00, IAC, SE})));
  EXPECT_EQ(Hex(TelnetCodec::ComPortCommand(5, 8)), Hex(B({IAC, SB, 44, 5, 8, IAC, SE})));
  // Both 0xFF bytes are doubled. Left single, the last would pair with the closing IAC, and the
  // subnegotiation would not end.
  EXPECT_EQ(Hex(TelnetCodec::ComPortCommand(1, TelnetCodec::BaudValue(0x12FF34FF))),
            Hex(B({IAC, SB, 44, 1, 0x12, IAC, IAC, 0x34, IAC, IAC, IAC, SE})));
  std::string out;
  const uint8_t data[] = {0, 255, 'a', 255, 255};
  TelnetCodec::EscapeData(data, sizeof data, out);
  EXPECT_EQ(Hex(out), Hex(B({0, IAC, IAC, 'a', IAC, IAC, IAC, IAC})));
}

TEST(NetAddress, OnlyThisMachinesLoopbackCountsAsNotCrossingANetwork) {
  for (const char* host : {"127.0.0.1", "127.45.6.7", "::1", "localhost"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  for (const char* host : {"128.0.0.1", "10.0.0.1", "192.168.1.2", "::2", "fe80::1",
                           "serial.example", "127.1", "localhost.example", "::ffff:10.0.0.1"}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

}  // namespace
}  // namespace orderkit::serial
