#pragma once
// The line speed the program set on a pseudo-terminal, read from our
// (master) side. Its own file: the kernel's termios2 header clashes with
// glibc's termios.h.
#include <cstdint>

namespace orderkit::modemsim {

// Bits per second, any rate (also those without a Bnnn constant); -1 on failure.
int32_t PtyLineSpeed(int master_fd);

}  // namespace orderkit::modemsim
