#pragma once
// ZMODEM's characters, frame types and option bits, with the protocol's names.
#include <array>
#include <cstdint>

namespace orderkit::zmodem {

constexpr uint8_t ZPAD = 0x2A;  // '*'
constexpr uint8_t ZDLE = 0x18;  // also CAN
constexpr uint8_t CAN = 0x18;
constexpr uint8_t ZBIN = 0x41;    // 'A': binary header, CRC-16
constexpr uint8_t ZHEX = 0x42;    // 'B': hex header
constexpr uint8_t ZBIN32 = 0x43;  // 'C': binary header, CRC-32
constexpr uint8_t ZCRCE = 0x68;   // 'h'
constexpr uint8_t ZCRCG = 0x69;   // 'i'
constexpr uint8_t ZCRCQ = 0x6A;   // 'j'
constexpr uint8_t ZCRCW = 0x6B;   // 'k'
constexpr uint8_t ZRUB0 = 0x6C;   // 'l' stands for 0x7F
constexpr uint8_t ZRUB1 = 0x6D;   // 'm' stands for 0xFF
constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;

// Frame types.
constexpr int ZRQINIT = 0;
constexpr int ZRINIT = 1;
constexpr int ZSINIT = 2;
constexpr int ZACK = 3;
constexpr int ZFILE = 4;
constexpr int ZSKIP = 5;
constexpr int ZNAK = 6;
constexpr int ZABORT = 7;
constexpr int ZFIN = 8;
constexpr int ZRPOS = 9;
constexpr int ZDATA = 10;
constexpr int ZEOF = 11;
constexpr int ZFERR = 12;
constexpr int ZCRC = 13;
constexpr int ZCHALLENGE = 14;
constexpr int ZCOMPL = 15;
constexpr int ZCAN = 16;
constexpr int ZFREECNT = 17;

// ZRINIT capability bits (ZF0).
constexpr uint8_t CANFDX = 0x01;
constexpr uint8_t CANOVIO = 0x02;
constexpr uint8_t CANFC32 = 0x20;
constexpr uint8_t ESCCTL = 0x40;

// Header data byte positions when the four bytes are read as flags.
constexpr int ZF0 = 3;
constexpr int ZF1 = 2;
constexpr int ZF2 = 1;
constexpr int ZF3 = 0;

// ZGetHeader statuses.
constexpr int kHeaderGood = 0;
constexpr int kHeaderCrcError = 1;
constexpr int kHeaderTimeout = 2;
constexpr int kHeaderCancelled = 3;

// ZDecodeByte results besides data bytes.
constexpr int kDecodeNothing = -1;
constexpr int kDecodeCancel = -2;

// Seconds every header wait allows.
constexpr float kHeaderTimeoutSeconds = 10.0f;

using HeaderBytes = std::array<uint8_t, 4>;

// The four header bytes as a file offset, least significant byte first.
inline uint32_t HeaderOffset(const HeaderBytes& h) {
  return static_cast<uint32_t>(h[0]) | static_cast<uint32_t>(h[1]) << 8 |
         static_cast<uint32_t>(h[2]) << 16 | static_cast<uint32_t>(h[3]) << 24;
}

inline HeaderBytes OffsetHeader(uint32_t offset) {
  return {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
          static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 24)};
}

}  // namespace orderkit::zmodem
