// Bytes on the wire: CRC check values, headers, escaping and subpackets.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zmodem/codec.h"
#include "zmodem/crc.h"
#include "zmodem/protocol.h"

namespace orderkit::zmodem {
namespace {

// Shows bytes as spaced hex pairs, so that a failed comparison also shows control bytes. The loop
// variable is unsigned because 0x8a as a negative char would make c >> 4 a negative index; here it
// gives "8a ".
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
    out += ' ';
  }
  return out;
}

// Kept apart from the text that follows it, since in a literal such as "\x18B" the B would be read
// as one more hex digit of the escape.
const std::string Z(1, '\x18');

TEST(Crc, CheckValues) {
  // The CRC-16 comes back high byte first, 0x31 and then 0xC3, unlike the CRC-32 below.
  EXPECT_EQ(Hex(Crc16("123456789")), Hex("\x31\xC3"));
  EXPECT_EQ(Hex(Crc32("123456789")), Hex("\x26\x39\xF4\xCB"));  // 0xCBF43926, LSB first
  // A CRC-16 register that starts at 0 stays 0 over zero bytes. The CRC-32 of nothing is its
  // all-ones start value inverted, which is 0 as well.
  EXPECT_EQ(Hex(Crc16(std::string(5, '\0'))), Hex(std::string(2, '\0')));
  EXPECT_EQ(Hex(Crc32("")), Hex(std::string(4, '\0')));
}

TEST(Crc, IncrementalMatchesWhole) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<char>(i * 7 + 3));
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  // Crc32Update works on the raw register. The caller seeds it with all ones, carries the value
  // from piece to piece and inverts it once, after the last piece.
  uint32_t reg = Crc32Update(0xFFFFFFFFu, p, 1000);
  reg = ~Crc32Update(reg, p + 1000, 2000);
  const std::string whole = Crc32(data);
  EXPECT_EQ(reg, static_cast<uint32_t>(
                     static_cast<uint8_t>(whole[0]) | static_cast<uint8_t>(whole[1]) << 8 |
                     static_cast<uint8_t>(whole[2]) << 16 |
                     static_cast<uint32_t>(static_cast<uint8_t>(whole[3])) << 24));
  // CRC-16 starts at 0 and needs no final inversion, so the nested call simply passes its register
  // on; 17 + 2983 covers the same 3000 bytes.
  EXPECT_EQ(Crc16Update(Crc16Update(0, p, 17), p + 17, 2983), Crc16Update(0, p, 3000));
}

// The CRC-32 register one bit at a time, as the polynomial defines it.
uint32_t Crc32Bitwise(uint32_t reg, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    reg ^= p[i];
    // The low bit leaves first, so the polynomial stands in its bit-reversed form and is applied
    // only when the bit shifted out was 1. Nothing is inverted here, which keeps the result
    // comparable with Crc32Update's raw register.
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return reg;
}

TEST(Crc, Crc32MatchesTheBitwiseDefinitionAtEveryLengthAndAlignment) {
  std::vector<uint8_t> data(100);
  uint32_t x = 12345;
  for (uint8_t& b : data) {
    x = x * 1103515245u + 12345u;
    // Takes bits 23 to 30 of the generator, because the low bits of such a sequence repeat after a
    // short period.
    b = static_cast<uint8_t>(x >> 23);
  }
  for (size_t start = 0; start < 9; ++start) {
    for (size_t n = 0; start + n <= data.size(); ++n) {
      // The seed changes with the length, so registers other than the usual all ones are covered
      // too. For n = 0 both functions must hand the seed back unchanged.
      const uint32_t seed = 0xFFFFFFFFu ^ static_cast<uint32_t>(n * 0x9E3779B9u);
      ASSERT_EQ(Crc32Update(seed, data.data() + start, n),
                Crc32Bitwise(seed, data.data() + start, n))
          << "start " << start << " length " << n;
    }
  }
}

TEST(HexHeader, Examples) {
  // After "B" come two hex digits of type, eight of data and four of CRC, then CR, a line feed
  // with its high bit set (0x8a) and XON (0x11). ZRINIT with 0x23 in the last byte reads 01,
  // 00000023, be50.
  struct Case {
    int type;
    HeaderBytes data;
    std::string wire;
  } cases[] = {
      {ZRQINIT, {0, 0, 0, 0}, "**" + Z + "B00000000000000\r\x8a\x11"},
      {ZRINIT, {0, 0, 0, 0x23}, "**" + Z + "B0100000023be50\r\x8a\x11"},
      {ZRPOS, {0x00, 0x04, 0x00, 0x00}, "**" + Z + "B090004000074bc\r\x8a\x11"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(EncodeHexHeader(c.type, c.data)), Hex(c.wire)) << "type " << c.type;
  }
}

TEST(HexHeader, AckAndFinEndWithoutXon) {
  for (int type : {ZACK, ZFIN}) {
    const HeaderBytes data = {0xAB, 0x01, 0x00, 0xFF};
    const std::string crc =
        Crc16(std::string{static_cast<char>(type), '\xab', '\x01', '\0', '\xff'});
    // 20 characters and the final NUL fit. The casts to unsigned char keep a CRC byte of 0x80 or
    // more at two digits, where a negative char would print as eight.
    char expect[32];
    std::snprintf(expect, sizeof expect,
                  "**\x18"
                  "B%02xab0100ff%02x%02x\r\x8a",
                  type, static_cast<unsigned char>(crc[0]), static_cast<unsigned char>(crc[1]));
    EXPECT_EQ(Hex(EncodeHexHeader(type, data)), Hex(expect)) << "type " << type;
  }
}

TEST(BinaryHeader, FormatByteAndCrc) {
  // ZDATA at offset 0x10203: the type and offset bytes, then the CRC.
  const HeaderBytes pos = OffsetHeader(0x010203);
  // The offset goes low byte first, so 0x010203 becomes 03 02 01 00. The explicit length keeps the
  // last zero byte, at which the literal would otherwise end.
  const std::string body = std::string("\x0a\x03\x02\x01\x00", 5);
  const std::string h16 = EncodeBinaryHeader(ZDATA, pos, 16, false);
  EXPECT_EQ(Hex(h16), Hex("*" + Z + "A" + body + Crc16(body)));
  const std::string h32 = EncodeBinaryHeader(ZDATA, pos, 32, false);
  EXPECT_EQ(Hex(h32), Hex("*" + Z + "C" + body + Crc32(body)));
}

TEST(BinaryHeader, EscapesTypeDataAndCrcSeparately) {
  // Offset bytes 0x18 and 0x11 must go out escaped; "@" then CR inside the
  // header bytes escapes the CR.
  const std::string h = EncodeBinaryHeader(ZDATA, {0x18, 0x11, '@', '\r'}, 16, false);
  // The CRC is taken over the raw bytes and then escaped in a call of its own. An escaped byte
  // goes out as 0x18 and the byte XOR 0x40: 0x18 becomes "X" (0x58) and CR becomes "M" (0x4D).
  const std::string body("\x0a\x18\x11@\r", 5);
  std::string crc;
  AppendEscaped(crc, Crc16(body), false);
  EXPECT_EQ(Hex(h), Hex("*" + Z + "A\x0a" + Z + "X" + Z + "Q@" + Z + "M" + crc));
}

// With controls off, 0x10, 0x11, 0x13 and their high-bit twins are escaped, as is 0x18 but not
// 0x98. CR is escaped only right after "@"; in "@@\r\r" the second CR follows the "M" just sent
// and stays plain.
TEST(Escaping, Table) {
  struct Case {
    std::string in;
    bool controls;
    std::string out;
  } cases[] = {
      {"\x18", false, Z + "X"},
      {"\x11\x13\x91\x93", false, Z + "Q" + Z + "S" + Z + "\xd1" + Z + "\xd3"},
      {"\x10\x90", false, Z + "P" + Z + "\xd0"},
      {"\x98\x7f\xff", false, "\x98\x7f\xff"},
      {"\r", false, "\r"},
      {"@\r", false, "@" + Z + "M"},
      {"@\x8d", false, "@" + Z + "\xcd"},
      {"\xc0\r", false, "\xc0\r"},
      {"a\r", false, "a\r"},
      {"@@\r\r", false, "@@" + Z + "M\r"},
      {"\x01", true, Z + "A"},
      {"\x01", false, "\x01"},
      // A receiver asking for escaped controls drops them all when plain:
      // high-bit controls and every CR too.
      {"\r", true, Z + "M"},
      {"@\r", true, "@" + Z + "M"},
      {"\x81\x9f\xa0\x7f", true, Z + "\xc1" + Z + "\xdf\xa0\x7f"},
      {"\x81", false, "\x81"},
      // The byte before is the byte as it went out: an escaped NUL leaves "@".
      {std::string("\0\r", 2), true, Z + "@" + Z + "M"},
      {std::string("\0\r", 2), false, std::string("\0\r", 2)},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendEscaped(out, c.in, c.controls);
    EXPECT_EQ(Hex(out), Hex(c.out)) << "input " << Hex(c.in) << " controls " << c.controls;
  }
}

TEST(Escaping, AtRuleDoesNotCarryAcrossCalls) {
  std::string out;
  // Each call starts with no byte before it, so the split decides the output: in one call "@\r"
  // would give an escaped CR.
  AppendEscaped(out, "@", false);
  AppendEscaped(out, "\r", false);
  EXPECT_EQ(out, "@\r");
}

TEST(DataSubpacket, CrcAfterDataEndingInAtGoesOutPlain) {
  // Find data ending in "@" whose CRC-16 starts with CR: that CR is a new
  // escaping call and must not be escaped.
  for (int i = 0; i < 65536; ++i) {
    // The two leading bytes run through all 65536 pairs. The CRC also covers the end code "k", so
    // it is part of the text searched.
    std::string data = {static_cast<char>(i >> 8), static_cast<char>(i & 0xFF), '@'};
    const std::string crc = Crc16(data + "k");
    // Takes only a CRC that starts with CR and whose second byte needs no escape, so the expected
    // bytes can hold the CRC just as computed.
    if (crc[0] != '\r' || crc[1] == '\x18' || crc[1] == '\x11' || crc[1] == '\x13' ||
        crc[1] == '\x10' || (crc[1] & 0x7F) == 0x11 || (crc[1] & 0x7F) == 0x13 ||
        (crc[1] & 0x7F) == 0x10 || crc[1] == '\r' || crc[1] == '\x8d')
      continue;
    std::string escaped_data;
    AppendEscaped(escaped_data, data, false);
    std::string out;
    AppendDataSubpacket(out, data, ZCRCW, 16, false);
    EXPECT_EQ(Hex(out), Hex(escaped_data + Z + "k" + crc + "\x11"));
    return;
  }
  // Reached only when no pair qualifies, so the test cannot pass without having compared a
  // subpacket.
  FAIL() << "no data found whose CRC starts with CR";
}

TEST(DataSubpacket, EndCodesAndCrcModes) {
  const std::string data = "hello";
  std::string e32;
  AppendDataSubpacket(e32, data, ZCRCE, 32, false);
  // The CRC covers the data and the end code, but not the 0x18 between them. The ZCRCW form below
  // also ends in an XON, this one does not.
  EXPECT_EQ(Hex(e32), Hex(data + Z + "h" + Crc32(data + "h")));
  std::string w16;
  AppendDataSubpacket(w16, data, ZCRCW, 16, false);
  EXPECT_EQ(Hex(w16), Hex(data + Z + "k" + Crc16(data + "k") + "\x11"));
}

TEST(Cancel, SequenceIs37Bytes) {
  const std::string_view s = CancelSequence();
  // 8 + 10 + 8 + 10 + 1 = 37. The final NUL counts, so a sender must go by the view's size and not
  // stop at a terminator.
  ASSERT_EQ(s.size(), 37u);
  EXPECT_EQ(std::string(s), std::string(8, '\x18') + std::string(10, '\b') +
                                std::string(8, '\x18') + std::string(10, '\b') +
                                std::string(1, '\0'));
}

TEST(Decoder, Table) {
  // Each case: the bytes fed, and the results wanted, one per byte.
  struct Case {
    std::string in;
    // -1 means that no data byte came out yet, -2 that the sixth 0x18 in a row arrived, and an end
    // code comes back negated: "h" (104) as -104. A skipped XON or XOFF neither ends a pending
    // escape nor restarts the count, as the cases with 0x11 in the middle show.
    std::vector<int> out;
  } cases[] = {
      {"a", {'a'}},
      {Z + "l", {-1, 0x7F}},
      {Z + "m", {-1, 0xFF}},
      {Z + "X", {-1, 0x18}},
      {Z + "Q", {-1, 0x11}},
      {Z + "M", {-1, 0x0D}},
      {Z + "\xd1", {-1, 0x91}},
      {Z + "h" + Z + "i" + Z + "j" + Z + "k", {-1, -104, -1, -105, -1, -106, -1, -107}},
      {"\x11\x13\x91\x93", {-1, -1, -1, -1}},
      {Z + "\x11X", {-1, -1, 0x18}},
      {Z + "\x01", {-1, 0x01}},
      {Z + "a", {-1, 'a'}},
      {Z + "\xe1", {-1, 0xE1}},
      {Z + "\x98", {-1, 0x98}},
      {std::string(6, '\x18'), {-1, -1, -1, -1, -1, -2}},
      {std::string(5, '\x18') + "A", {-1, -1, -1, -1, -1, 0x01}},
      {Z + "\x18\x18\x11\x18\x18\x18", {-1, -1, -1, -1, -1, -1, -2}},
  };
  for (const auto& c : cases) {
    // A new decoder for each case, since a pending escape carries over from byte to byte.
    ZDecoder d;
    std::vector<int> got;
    for (unsigned char b : c.in) got.push_back(d.ZDecodeByte(b));
    EXPECT_EQ(got, c.out) << "input " << Hex(c.in);
  }
}

TEST(Decoder, ResetDropsPendingEscapeAndCount) {
  ZDecoder d;
  d.ZDecodeByte(0x18);
  d.ZDecodeByte(0x18);
  d.Reset();
  // With the escape still pending, "X" would decode to 0x18.
  EXPECT_EQ(d.ZDecodeByte('X'), 'X');
}

}  // namespace
}  // namespace orderkit::zmodem
