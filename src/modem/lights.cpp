#include "modem/lights.h"

#include "base/state.h"

namespace orderkit::modem {

void StatusLights::Update(serial::ComService& com, ProgramState& state, WaitDisplay* display) {
  const int16_t port = state.CommPort;
  int16_t dcd = 0, ri = 0, dsr = 0, cts = 0, dcd_changed, ri_ended, dsr_changed, cts_changed;
  int16_t status = serial::kComNotOpen;
  if (port > 0) {
    com.ComModemStatus(port, dcd, ri, dsr, cts, dcd_changed, ri_ended, dsr_changed, cts_changed,
                       status);
  }
  if (status != 0) {
    for (int i = 0; i < kLightCount; ++i) {
      if (display) display->SetLight(i, false);
      on_[i] = false;
    }
    return;
  }
  state.CarrierDetect = dcd;
  int16_t waiting = 0, queued = 0;
  int32_t sent = 0;
  com.ComRxCount(port, waiting, status);
  if (status != 0) waiting = 0;
  com.ComTxCount(port, sent, queued, status);
  if (status != 0) queued = 0;
  const bool value[kLightCount] = {dcd != 0,    state.OffHook != 0, waiting != 0,
                                   queued != 0, dsr != 0,           cts != 0};
  for (int i = 0; i < kLightCount; ++i) {
    if (value[i] == on_[i]) continue;  // untouched: no flicker
    if (display) display->SetLight(i, value[i]);
    on_[i] = value[i];
  }
}

}  // namespace orderkit::modem
