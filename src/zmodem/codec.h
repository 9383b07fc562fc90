#pragma once
// The bytes of ZMODEM on the wire: ZDLE escaping, hex and binary headers,
// data subpackets, and the decoder for received escapes. Encoders append to
// a string so a whole subpacket can be queued in one write.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zmodem/protocol.h"

namespace orderkit::zmodem {

// Appends `bytes` escaped. The "@" before a carriage return is looked for
// only among the bytes of this one call, as they went on the line. With
// `escape_controls` every byte below 0x20 or from 0x80 to 0x9F is escaped.
void AppendEscaped(std::string& out, std::string_view bytes, bool escape_controls);

// "**", ZDLE, "B", ten hex digits of type and data, four of the CRC-16,
// CR, 0x8A, and XON except after ZACK and ZFIN.
std::string EncodeHexHeader(int type, const HeaderBytes& data);

// "*", ZDLE, "C" (crc_mode 32) or "A", then type, data and CRC escaped.
std::string EncodeBinaryHeader(int type, const HeaderBytes& data, int crc_mode,
                               bool escape_controls);

// Data escaped, ZDLE and the end code, the CRC of data and end code
// escaped, and XON after ZCRCW.
void AppendDataSubpacket(std::string& out, std::string_view data, uint8_t end_code, int crc_mode,
                         bool escape_controls);

// The 37-byte sequence that makes the other side give up.
std::string_view CancelSequence();

// Undoes ZDLE escaping one received byte at a time.
class ZDecoder {
 public:
  // A data byte 0-255; kDecodeNothing (-1) for a ZDLE, a dropped flow
  // control character or a counted CAN; kDecodeCancel (-2) at the sixth CAN
  // in a row; -104 to -107 for the subpacket ends ZCRCE to ZCRCW.
  int ZDecodeByte(int c);
  void Reset();

 private:
  bool escape_pending_ = false;
  int cans_ = 0;
};

}  // namespace orderkit::zmodem
