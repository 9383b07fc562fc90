#pragma once
// The six modem lights of the wait window, Lights(0) to Lights(5) above the
// caption "CD  OH  RD  SD  TR  MR": carrier detect, off hook, receive data
// waiting, send data waiting, data set ready (TR) and clear to send (MR).
// A lit box has background colour 12, a dark one 0. A box is touched only
// when its state changes, so the row does not flicker.
#include <array>
#include <cstdint>

#include "serial/com_service.h"

namespace orderkit::forms {
class Form;
}

namespace orderkit::modem {

inline constexpr int kLightOn = 12;
inline constexpr int kLightOff = 0;
inline constexpr int kLightCount = 6;

class StatusLights {
 public:
  // One update: with no port (port <= 0) or an unreadable modem status all
  // six go dark; otherwise CarrierDetect = DCD and each light that changed
  // is repainted. `wait_form` may be nullptr (only the states move).
  void Update(serial::ComService& com, int16_t port, forms::Form* wait_form);
  // The remembered states, light 0 to 5.
  const std::array<bool, kLightCount>& States() const { return on_; }

 private:
  std::array<bool, kLightCount> on_{};
};

}  // namespace orderkit::modem
