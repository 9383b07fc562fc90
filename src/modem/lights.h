#pragma once
// The six modem lights of the wait display, "CD  OH  RD  SD  TR  MR":
// carrier detect, off hook, receive data waiting, send data waiting, data
// set ready (TR) and clear to send (MR). A light is touched only when its
// state changes, so the row does not flicker.
#include <array>
#include <cstdint>

#include "base/state.h"
#include "base/wait_display.h"
#include "serial/com_service.h"

namespace orderkit::modem {

inline constexpr int kLightCount = 6;

class StatusLights {
 public:
  // One update for CommPort: with no port (CommPort <= 0) or an unreadable
  // modem status all six go dark; otherwise CarrierDetect = DCD and each
  // light that changed is repainted. `display` may be nullptr (only the
  // states move).
  void Update(serial::ComService& com, ProgramState& state, WaitDisplay* display);
  // The remembered states, light 0 to 5.
  const std::array<bool, kLightCount>& States() const { return on_; }

 private:
  std::array<bool, kLightCount> on_{};
};

}  // namespace orderkit::modem
