#pragma once
// The program-wide state through which forms, line I/O and the host session
// signal each other. Flags are 16-bit: true is -1, false 0, any non-zero
// value counts as true.
#include <array>
#include <cstdint>

namespace orderkit {

constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;

struct ProgramState {
  int16_t CancelRequested = 0;
  int16_t ModemReady = 0;
  int16_t OrderSaved = 0;
  int16_t DebugMode = 0;
  int16_t TraceMode = 0;
  int16_t WaitShown = 0;
  int16_t CommPort = 0;
  int16_t OffHook = 0;
  int16_t CarrierDetect = 0;
  int16_t TransferActive = 0;

  // Per-field limits of the order form, elements 0 to 30.
  std::array<int16_t, 31> FieldMaxLength{};
  std::array<int16_t, 31> FieldRequired{};
};

}  // namespace orderkit
