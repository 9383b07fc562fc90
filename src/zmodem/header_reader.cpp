#include "zmodem/header_reader.h"

#include <cstdlib>
#include <string>

#include "zmodem/crc.h"
#include "zmodem/zclock.h"

namespace orderkit::zmodem {

namespace {

// Idle waits look at the clock at least this often.
constexpr int64_t kLookSliceMs = 250;

// Reads the next byte before the time-out of a wait that began at `start`:
// the byte, or -1 once the time is up.
int NextByte(ZByteSource& in, const platform::Clock& clock, float start) {
  for (;;) {
    if (TimeElapsed(clock, start, kHeaderTimeoutSeconds) || in.StopRequested()) return -1;
    const int b = in.ZReadByte();
    if (b >= 0) return b;
    in.WaitForInput(NextLookMs(clock, start, kHeaderTimeoutSeconds, kLookSliceMs));
  }
}

// Bit 7 stripped; a plain XON or XOFF gives -1 (passed over). A stripped
// byte is taken as what it becomes, even XON or XOFF.
int Stripped(int b) {
  if (b >= 0x80) return b & 0x7F;
  if (b == XON || b == XOFF) return -1;
  return b;
}

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Body(int type, const HeaderBytes& data) {
  return {static_cast<char>(type), static_cast<char>(data[0]), static_cast<char>(data[1]),
          static_cast<char>(data[2]), static_cast<char>(data[3])};
}

void ParseBinary(ZByteSource& in, const platform::Clock& clock, ZDecoder& decoder, int crc_mode,
                 ZHeader& h) {
  decoder.Reset();
  const float start = ClockSeconds(clock);
  const size_t crc_size = crc_mode == 32 ? 4 : 2;
  uint8_t got[9];
  size_t n = 0;
  while (n < 5 + crc_size) {
    const int b = NextByte(in, clock, start);
    if (b < 0) {
      h.status = kHeaderTimeout;
      decoder.Reset();
      return;
    }
    const int v = decoder.ZDecodeByte(b);
    if (v == kDecodeCancel) {
      h.status = kHeaderCancelled;
      decoder.Reset();
      return;
    }
    if (v == kDecodeNothing) continue;
    got[n++] = static_cast<uint8_t>(std::abs(v));
  }
  decoder.Reset();
  h.type = got[0];
  for (int i = 0; i < 4; ++i) h.data[i] = got[1 + i];
  const std::string body = Body(h.type, h.data);
  const std::string expected = crc_mode == 32 ? Crc32(body) : Crc16(body);
  const std::string received(reinterpret_cast<const char*>(got + 5), crc_size);
  h.status = expected == received ? kHeaderGood : kHeaderCrcError;
}

void ParseHex(ZByteSource& in, const platform::Clock& clock, ZHeader& h) {
  const float start = ClockSeconds(clock);
  uint8_t digits[14];
  int n = 0;
  for (;;) {
    const int raw = NextByte(in, clock, start);
    if (raw < 0) {
      h.status = kHeaderTimeout;
      return;
    }
    const int c = Stripped(raw);
    if (c < 0 || c == '\r') continue;
    if (c == '\n') {
      if (n == 14) break;
      continue;
    }
    const int v = HexValue(c);
    if (v >= 0 && n < 14) digits[n++] = static_cast<uint8_t>(v);
  }
  uint8_t bytes[7];
  for (int i = 0; i < 7; ++i)
    bytes[i] = static_cast<uint8_t>(digits[2 * i] << 4 | digits[2 * i + 1]);
  const HeaderBytes data = {bytes[1], bytes[2], bytes[3], bytes[4]};
  const std::string crc = Crc16(Body(bytes[0], data));
  if (static_cast<uint8_t>(crc[0]) != bytes[5] || static_cast<uint8_t>(crc[1]) != bytes[6]) {
    h.status = kHeaderCrcError;
    return;
  }
  h.status = kHeaderGood;
  h.type = bytes[0];
  h.data = data;
}

}  // namespace

ZHeader ZGetHeader(ZByteSource& in, const platform::Clock& clock, ZDecoder& decoder,
                   int& crc_mode) {
  ZHeader h;
  int cans = 0;
  const float start = ClockSeconds(clock);
  bool seen_pad = false;
  for (;;) {
    const int raw = NextByte(in, clock, start);
    if (raw < 0) {
      h.status = kHeaderTimeout;
      return h;
    }
    const int c = Stripped(raw);
    if (c < 0) continue;
    if (c == CAN) {
      if (++cans >= 5) {
        h.status = kHeaderCancelled;
        return h;
      }
      continue;
    }
    cans = 0;
    if (!seen_pad) {
      seen_pad = c == ZPAD;
      continue;
    }
    if (c == ZBIN || c == ZBIN32) {
      crc_mode = c == ZBIN32 ? 32 : 16;
      ParseBinary(in, clock, decoder, crc_mode, h);
      break;
    }
    if (c == ZHEX) {
      ParseHex(in, clock, h);
      break;
    }
  }
  if (h.status == kHeaderGood && h.type == ZCAN) h.status = kHeaderCancelled;
  return h;
}

}  // namespace orderkit::zmodem
