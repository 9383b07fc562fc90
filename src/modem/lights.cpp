#include "modem/lights.h"

#include "base/state.h"
#include "forms/runtime/form.h"

namespace orderkit::modem {

namespace {

void Paint(forms::Form& form, int light, bool on) {
  if (forms::Control* box = form.Find("Lights", static_cast<int16_t>(light))) {
    box->SetBackColor(on ? kLightOn : kLightOff);
  }
}

}  // namespace

void StatusLights::Update(serial::ComService& com, int16_t port, forms::Form* wait_form) {
  int16_t dcd = 0, ri = 0, dsr = 0, cts = 0, dcd_changed, ri_ended, dsr_changed, cts_changed;
  int16_t status = serial::kComNotOpen;
  if (port > 0) {
    com.ComModemStatus(port, dcd, ri, dsr, cts, dcd_changed, ri_ended, dsr_changed, cts_changed,
                       status);
  }
  if (status != 0) {
    for (int i = 0; i < kLightCount; ++i) {
      if (wait_form) Paint(*wait_form, i, false);
      on_[i] = false;
    }
    return;
  }
  orderkit::State().CarrierDetect = dcd;
  int16_t waiting = 0, queued = 0;
  int32_t sent = 0;
  com.ComRxCount(port, waiting, status);
  if (status != 0) waiting = 0;
  com.ComTxCount(port, sent, queued, status);
  if (status != 0) queued = 0;
  const bool value[kLightCount] = {
      dcd != 0, orderkit::State().OffHook != 0, waiting != 0, queued != 0, dsr != 0, cts != 0};
  for (int i = 0; i < kLightCount; ++i) {
    if (value[i] == on_[i]) continue;  // untouched: no flicker
    if (wait_form) Paint(*wait_form, i, value[i]);
    on_[i] = value[i];
  }
}

}  // namespace orderkit::modem
