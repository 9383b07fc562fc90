// Header hunt and parses, fed from strings on a manual clock.
#include "zmodem/header_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "zmodem/codec.h"
#include "zmodem/crc.h"

namespace orderkit::zmodem {
namespace {

// Bytes from a string; once they are used up, waits move the clock.
class StringSource : public ZByteSource {
 public:
  StringSource(std::string bytes, platform::ManualClock& clock)
      : bytes_(std::move(bytes)), clock_(clock) {}
  int ZReadByte() override {
    if (pos_ >= bytes_.size()) return -1;
    return static_cast<uint8_t>(bytes_[pos_++]);
  }
  void WaitForInput(int64_t until_ms) override { clock_.AdvanceTo(until_ms); }
  std::string Rest() const { return bytes_.substr(pos_); }

 private:
  std::string bytes_;
  size_t pos_ = 0;
  platform::ManualClock& clock_;
};

std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x21 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02x>", c);
      out += buf;
    }
  }
  return out;
}

const std::string Z(1, '\x18');

struct Parsed {
  ZHeader h;
  int crc_mode;
  int64_t ms;
  std::string rest;
};

Parsed Parse(const std::string& bytes, int crc_mode = 16) {
  platform::ManualClock clock;
  StringSource src(bytes, clock);
  ZDecoder decoder;
  ZHeader h = ZGetHeader(src, clock, decoder, crc_mode);
  return {h, crc_mode, clock.MonotonicMs(), src.Rest()};
}

std::string BinaryHeader(char format, int type, HeaderBytes data) {
  return EncodeBinaryHeader(type, data, format == 'C' ? 32 : 16, false);
}

TEST(GetHeader, GoodHeaders) {
  struct Case {
    std::string in;
    int type;
    HeaderBytes data;
    int crc_mode;  // after the parse, starting from 16
  } cases[] = {
      {"**" + Z + "B090004000074bc\r\x8a\x11", ZRPOS, {0, 4, 0, 0}, 16},
      {"**" + Z + "B090004000074BC\r\n", ZRPOS, {0, 4, 0, 0}, 16},
      {"**" + Z +
           "B09 00-04.00 00\x11"
           "74 b\x13"
           "c\r\n",
       ZRPOS,
       {0, 4, 0, 0},
       16},
      {"**" + Z + "B0900040000\n74bc\n", ZRPOS, {0, 4, 0, 0}, 16},  // early LF passed over
      {"**" + Z + "B090004000074bc999\r\n", ZRPOS, {0, 4, 0, 0}, 16},
      {"garbage*xyz" + Z + "B0100000023be50\r\x8a", ZRINIT, {0, 0, 0, 0x23}, 16},
      {"\xaa\xaa" + Z +
           "\xc2"
           "0100000023be50\r\x8a",
       ZRINIT,
       {0, 0, 0, 0x23},
       16},
      {BinaryHeader('A', ZDATA, {1, 2, 3, 4}), ZDATA, {1, 2, 3, 4}, 16},
      {BinaryHeader('C', ZDATA, {0x18, 0x11, 0x7F, 0xFF}), ZDATA, {0x18, 0x11, 0x7F, 0xFF}, 32},
      {"*A\x0a\x01\x02\x03\x04" + Crc16(std::string("\x0a\x01\x02\x03\x04")),
       ZDATA,
       {1, 2, 3, 4},
       16},
      {"\x18\x18\x18\x18"
       "x*" +
           Z + "B00000000000000\r\n",
       ZRQINIT,
       {0, 0, 0, 0},
       16},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.in);
    EXPECT_EQ(p.h.status, kHeaderGood) << Printable(c.in);
    EXPECT_EQ(p.h.type, c.type) << Printable(c.in);
    EXPECT_EQ(p.h.data, c.data) << Printable(c.in);
    EXPECT_EQ(p.crc_mode, c.crc_mode) << Printable(c.in);
  }
}

TEST(GetHeader, HexHeaderLeavesCrcModeAlone) {
  EXPECT_EQ(Parse("**" + Z + "B0100000023be50\r\n", 32).crc_mode, 32);
}

TEST(GetHeader, HexHeaderIsCompleteOnlyAtTheLineFeed) {
  const Parsed p = Parse("**" + Z + "B090004000074bc\r");
  EXPECT_EQ(p.h.status, kHeaderTimeout);
}

TEST(GetHeader, CrcErrors) {
  const Parsed hex = Parse("**" + Z + "B090004000074bd\r\n");
  EXPECT_EQ(hex.h.status, kHeaderCrcError);
  EXPECT_EQ(hex.h.type, -1);
  std::string bin = BinaryHeader('C', ZRPOS, {5, 6, 7, 8});
  bin[5] ^= 1;
  const Parsed b = Parse(bin);
  EXPECT_EQ(b.h.status, kHeaderCrcError) << Printable(bin);
  EXPECT_EQ(b.h.type, ZRPOS);
}

TEST(GetHeader, StraySubpacketEndIsCollectedAsItsCode) {
  // ZDLE "h" inside a header is taken as the byte 0x68.
  const std::string body("\x09\x68\x00\x00\x00", 5);
  const std::string in = "*" + Z + "A\x09" + Z + "h" + std::string(3, '\0') + Crc16(body);
  const Parsed p = Parse(in);
  EXPECT_EQ(p.h.status, kHeaderGood) << Printable(in);
  EXPECT_EQ(p.h.data, (HeaderBytes{0x68, 0, 0, 0}));
}

TEST(GetHeader, CancelCounting) {
  struct Case {
    std::string in;
    int status;
  } cases[] = {
      {std::string(5, '\x18'), kHeaderCancelled},
      {"\x18\x18\x11\x18\x13\x18\x18", kHeaderCancelled},  // XON, XOFF between do not break it
      {"\x18\x18\x18\x18"
       "a\x18\x18\x18\x18",
       kHeaderTimeout},
      {"\x18\x18\x91\x18\x18\x18", kHeaderTimeout},                // 0x91 counts as a byte
      {"\x18\x18\x98\x18\x18", kHeaderCancelled},                  // 0x98 is CAN with bit 7
      {"*\x18\x18\x18\x18\x18", kHeaderCancelled},                 // after the pad too
      {"*" + Z + "A" + std::string(6, '\x18'), kHeaderCancelled},  // inside a binary header
      {"*" + Z + "A" + std::string(5, '\x18'), kHeaderTimeout},
      {"**" + Z + "B1000000000045a\r\n", -1},  // a good ZCAN header
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.in);
    if (c.status >= 0) {
      EXPECT_EQ(p.h.status, c.status) << Printable(c.in);
    } else {
      EXPECT_EQ(p.h.status, kHeaderCancelled) << Printable(c.in);
      EXPECT_EQ(p.h.type, 16) << Printable(c.in);
    }
  }
}

TEST(GetHeader, CancelInsideBinaryHeaderLeavesTheRest) {
  const Parsed p = Parse("*" + Z + "A\x01" + std::string(6, '\x18') + "\b\b");
  EXPECT_EQ(p.h.status, kHeaderCancelled);
  EXPECT_EQ(p.rest, "\b\b");
}

TEST(GetHeader, TimeoutsOnTheManualClock) {
  // Silence: about ten seconds.
  const Parsed quiet = Parse("");
  EXPECT_EQ(quiet.h.status, kHeaderTimeout);
  EXPECT_GE(quiet.ms, 10000);
  EXPECT_LE(quiet.ms, 10200);
  // A format byte starts a second ten seconds for the parse.
  const Parsed partial = Parse("**" + Z + "B0900");
  EXPECT_EQ(partial.h.status, kHeaderTimeout);
  EXPECT_GE(partial.ms, 10000);
  EXPECT_LE(partial.ms, 10200);
}

TEST(GetHeader, FormatByteAnywhereAfterThePad) {
  const std::string body("\x03\x01\x00\x00\x00", 5);
  const Parsed p = Parse(
      "*zzz\x01q"
      "A" +
      body + Crc16(body));
  EXPECT_EQ(p.h.status, kHeaderGood);
  EXPECT_EQ(p.h.type, 3);
}

}  // namespace
}  // namespace orderkit::zmodem
