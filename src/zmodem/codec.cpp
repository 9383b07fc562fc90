#include "zmodem/codec.h"

#include <array>

#include "zmodem/crc.h"

namespace orderkit::zmodem {

namespace {

// What a byte needs on the way out: nothing, an escape, or an escape only
// after "@" (a carriage return). One table for each setting of
// EscapeControls, so that with it off the controls that pass plain cost
// one look-up like any other plain byte.
enum EscapeClass : uint8_t { kPlain, kEscape, kAfterAt };

// A receiver that asks for escaped controls (ESCCTL) drops every plain
// control byte it sees, with or without the high bit, carriage returns
// included; so with EscapeControls all of them are escaped.
constexpr std::array<uint8_t, 256> MakeEscapeTable(bool escape_controls) {
  std::array<uint8_t, 256> t{};
  if (escape_controls) {
    for (int b = 0; b < 0x20; ++b) t[b] = kEscape;
    for (int b = 0x80; b < 0xA0; ++b) t[b] = kEscape;
  } else {
    t[0x0D] = kAfterAt;
    t[0x8D] = kAfterAt;
  }
  for (int b : {0x18, 0x11, 0x13, 0x91, 0x93, 0x10, 0x90}) t[b] = kEscape;
  return t;
}

constexpr std::array<std::array<uint8_t, 256>, 2> kEscapeTables = {MakeEscapeTable(false),
                                                                   MakeEscapeTable(true)};

void AppendHexByte(std::string& out, uint8_t b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.push_back(kDigits[b >> 4]);
  out.push_back(kDigits[b & 0x0F]);
}

std::string HeaderBody(int type, const HeaderBytes& data) {
  return {static_cast<char>(type), static_cast<char>(data[0]), static_cast<char>(data[1]),
          static_cast<char>(data[2]), static_cast<char>(data[3])};
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view bytes, bool escape_controls) {
  const std::array<uint8_t, 256>& table = kEscapeTables[escape_controls ? 1 : 0];
  const size_t start = out.size();
  out.resize(start + 2 * bytes.size());
  char* const first = out.data() + start;
  char* w = first;
  for (char ch : bytes) {
    const uint8_t kind = table[static_cast<uint8_t>(ch)];
    // Most bytes go out as they are: one look-up, one store. The byte
    // before a carriage return is the one this call put out last (an
    // escaped byte went out as its second half).
    if (kind == kPlain || (kind == kAfterAt && (w == first || w[-1] != '@'))) {
      *w++ = ch;
    } else {
      *w++ = static_cast<char>(ZDLE);
      *w++ = static_cast<char>(ch ^ 0x40);
    }
  }
  out.resize(static_cast<size_t>(w - out.data()));
}

std::string EncodeHexHeader(int type, const HeaderBytes& data) {
  const std::string body = HeaderBody(type, data);
  const std::string crc = Crc16(body);
  std::string out = {static_cast<char>(ZPAD), static_cast<char>(ZPAD), static_cast<char>(ZDLE),
                     static_cast<char>(ZHEX)};
  for (char c : body) AppendHexByte(out, static_cast<uint8_t>(c));
  for (char c : crc) AppendHexByte(out, static_cast<uint8_t>(c));
  out.push_back('\r');
  out.push_back(static_cast<char>(0x8A));
  if (type != ZACK && type != ZFIN) out.push_back(static_cast<char>(XON));
  return out;
}

std::string EncodeBinaryHeader(int type, const HeaderBytes& data, int crc_mode,
                               bool escape_controls) {
  const std::string body = HeaderBody(type, data);
  std::string out = {static_cast<char>(ZPAD), static_cast<char>(ZDLE),
                     static_cast<char>(crc_mode == 32 ? ZBIN32 : ZBIN)};
  AppendEscaped(out, body, escape_controls);
  AppendEscaped(out, crc_mode == 32 ? Crc32(body) : Crc16(body), escape_controls);
  return out;
}

void AppendDataSubpacket(std::string& out, std::string_view data, uint8_t end_code, int crc_mode,
                         bool escape_controls) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  std::string crc;
  if (crc_mode == 32) {
    uint32_t reg = Crc32Update(0xFFFFFFFFu, bytes, data.size());
    reg = ~Crc32Update(reg, &end_code, 1);
    crc = {static_cast<char>(reg), static_cast<char>(reg >> 8), static_cast<char>(reg >> 16),
           static_cast<char>(reg >> 24)};
  } else {
    uint16_t reg = Crc16Update(0, bytes, data.size());
    reg = Crc16Update(reg, &end_code, 1);
    crc = {static_cast<char>(reg >> 8), static_cast<char>(reg & 0xFF)};
  }
  AppendEscaped(out, data, escape_controls);
  out.push_back(static_cast<char>(ZDLE));
  out.push_back(static_cast<char>(end_code));
  AppendEscaped(out, crc, escape_controls);
  if (end_code == ZCRCW) out.push_back(static_cast<char>(XON));
}

std::string_view CancelSequence() {
  static constexpr char kCancel[] =
      "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b\b\b"
      "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b\b\b";
  static const std::string seq = std::string(kCancel, 36) + std::string(1, '\0');
  return seq;
}

void ZDecoder::Reset() {
  escape_pending_ = false;
  cans_ = 0;
}

int ZDecoder::ZDecodeByte(int c) {
  c &= 0xFF;
  if (!escape_pending_) {
    if (c == ZDLE) {
      escape_pending_ = true;
      return kDecodeNothing;
    }
    if (c == 0x11 || c == 0x13 || c == 0x91 || c == 0x93) return kDecodeNothing;
  } else {
    switch (c) {
      case ZCRCE:
      case ZCRCG:
      case ZCRCQ:
      case ZCRCW:
        escape_pending_ = false;
        return -c;
      case 0x11:
      case 0x13:
      case 0x91:
      case 0x93:
        return kDecodeNothing;
      case CAN:
        if (++cans_ >= 5) {
          cans_ = 0;
          escape_pending_ = false;
          return kDecodeCancel;
        }
        return kDecodeNothing;
      case ZRUB0:
        c = 0x7F;
        break;
      case ZRUB1:
        c = 0xFF;
        break;
      default:
        if (c >= 0x20 && (c & 0x60) == 0x40) c ^= 0x40;
    }
  }
  escape_pending_ = false;
  cans_ = 0;
  return c;
}

}  // namespace orderkit::zmodem
