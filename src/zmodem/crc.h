#pragma once
// The two checks of ZMODEM headers and subpackets, one table look-up per byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orderkit::zmodem {

// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t size);
// Standard CRC-32 (reflected 0xEDB88320). Runs on the raw register: start
// with 0xFFFFFFFF and invert at the end.
uint32_t Crc32Update(uint32_t reg, const uint8_t* data, size_t size);

// The check bytes in wire order: two, most significant first.
std::string Crc16(std::string_view bytes);
// Four, least significant first.
std::string Crc32(std::string_view bytes);

}  // namespace orderkit::zmodem
