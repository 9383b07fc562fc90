#pragma once
// The PC character set (code page 437) as our texts and files hold it, and
// how each code is shown on a terminal.
#include <cstdint>

namespace orderkit::forms {

// The Unicode character of a code: 176 is the light shade, 196 the single
// horizontal line, 201 the double top-left corner.
char32_t Cp437ToUnicode(uint8_t code);

// For terminals without UTF-8: a plain ASCII stand-in for the code (lines
// become - | +, shades #, other non-ASCII ?).
char Cp437ToAscii(uint8_t code);

// Codes the run time draws with.
namespace cp437 {
inline constexpr uint8_t kLightShade = 176;
inline constexpr uint8_t kMediumShade = 177;
inline constexpr uint8_t kFullBlock = 219;
inline constexpr uint8_t kLowerHalf = 220;
inline constexpr uint8_t kUpperHalf = 223;
inline constexpr uint8_t kHLine = 196, kVLine = 179;
inline constexpr uint8_t kTopLeft = 218, kTopRight = 191, kBottomLeft = 192, kBottomRight = 217;
inline constexpr uint8_t kDHLine = 205, kDVLine = 186;
inline constexpr uint8_t kDTopLeft = 201, kDTopRight = 187, kDBottomLeft = 200, kDBottomRight = 188;
inline constexpr uint8_t kArrowDown = 25;
inline constexpr uint8_t kBullet = 7;
inline constexpr uint8_t kPointerRight = 16, kPointerLeft = 17;
}  // namespace cp437

}  // namespace orderkit::forms
