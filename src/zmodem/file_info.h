#pragma once
// What ZFILE tells the receiver about a file: its name, length, date and the
// batch totals, and the conversion of file dates to the protocol's seconds.
#include <cstdint>
#include <string>

namespace orderkit::zmodem {

// A file's local date and time counted as seconds since 1 January 1970,
// with no time-zone adjustment. Two-digit years below 70 are 20xx. Gives 0
// for a date or time that does not exist and for seconds beyond the signed
// 32-bit range (from 19 January 2038 on).
uint32_t ZDateSeconds(int month, int day, int two_digit_year, int hour, int minute, int second);

// The same for a modification time in seconds since 1970 UTC, taken as the
// local date and time it stands for.
uint32_t ZDateSecondsOfFileTime(int64_t unix_seconds);

// ASCII lower case; other bytes of the PC character set stay as they are.
std::string ZLower(std::string text);

// The data of a ZFILE header: the name without directory in lower case,
// NUL, "length mtime-octal 0 0 files-left bytes-left 0", NUL.
std::string FileInfoSubpacket(const std::string& name, uint32_t length, uint32_t mtime,
                              uint32_t files_remaining, uint64_t bytes_remaining);

}  // namespace orderkit::zmodem
