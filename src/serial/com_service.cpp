#include "serial/com_service.h"

#include <algorithm>
#include <cerrno>

namespace orderkit::serial {

int32_t SpeedCodeToBaud(int16_t code) {
  switch (code) {
    case 50:
    case 75:
    case 110:
    case 134:
    case 150:
    case 300:
    case 600:
    case 1200:
    case 1800:
    case 2000:
    case 2400:
    case 4800:
    case 9600:
    case 14400:
    case 19200:
      return code;
    case -384:
      return 38400;
    case -576:
      return 57600;
    case -1152:
      return 115200;
    default:
      return 0;
  }
}

uint8_t PacingTicks(int16_t tenths) {
  // Half up, in integers: floor((tenths * 182 + 50) / 100).
  const long scaled = static_cast<long>(tenths) * 182 + 50;
  const long ticks = scaled >= 0 ? scaled / 100 : -((-scaled + 99) / 100);
  return static_cast<uint8_t>(ticks & 0xFF);
}

ComService::ComService(std::unique_ptr<DeviceFactory> devices, platform::Clock& clock,
                       platform::Waker* waker)
    : devices_(std::move(devices)), clock_(clock), io_(clock, kQueueTotal, kQueueDefault) {
  io_.SetWaker(waker);
}

ComService::~ComService() {
  if (open_) CloseDevice();
}

void ComService::SetWaker(platform::Waker* waker) { io_.SetWaker(waker); }

bool ComService::Check(int16_t port, bool needs_open, int16_t& status) {
  if (port < 1 || port > 16) {
    status = kComBadPort;
    return false;
  }
  if (slot_port_ == 0) {
    slot_port_ = port;
    open_ = false;
    opened_since_taken_ = false;
    dtr_ = rts_ = false;
    pacing_tenths_ = 0;
  } else if (slot_port_ != port) {
    status = kComSlotTaken;
    return false;
  }
  if (!open_) {
    if (const int err = devices_->Probe(port, false); err != 0) {
      last_errno_ = err;
      status = kComNoPort;
      return false;
    }
  }
  if (needs_open && !open_) {
    status = kComNotOpen;
    return false;
  }
  return true;
}

bool ComService::CheckSettings(int16_t speed, int16_t parity, int16_t stop_bits, int16_t data_bits,
                               int16_t& status) const {
  if (SpeedCodeToBaud(speed) == 0) {
    status = kComBadSpeed;
  } else if (parity < 0 || parity > 4) {
    status = kComBadParity;
  } else if (stop_bits != 1 && stop_bits != 2) {
    status = kComBadStopBits;
  } else if (data_bits < 5 || data_bits > 8) {
    status = kComBadDataBits;
  } else {
    return true;
  }
  return false;
}

void ComService::ApplyLine(int16_t speed, int16_t parity, int16_t stop_bits, int16_t data_bits,
                           bool record_lines, int16_t& status) {
  const LineSettings settings{SpeedCodeToBaud(speed), parity, stop_bits, data_bits};
  const bool fresh = !open_;
  std::unique_ptr<Device> opened;
  Device* dev = io_.device();
  if (fresh) {
    int err = 0;
    opened = devices_->Open(slot_port_, err);
    if (!opened) {
      last_errno_ = err != 0 ? err : ENODEV;
      status = kComNoPort;
      return;
    }
    dev = opened.get();
    if (record_lines) {
      ControlLines before;
      if (const int err2 = dev->GetControlLines(before); err2 != 0) last_errno_ = err2;
      restore_lines_ = before;
    }
  }
  if (const int err = dev->Configure(settings); err != 0) {
    last_errno_ = err;
    if (!fresh) {
      // Put the settings in force back; the port stays as it was.
      dev->Configure({SpeedCodeToBaud(speed_), parity_, stop_bits_, data_bits_});
    }
    status = kComNoPort;
    return;
  }
  speed_ = speed;
  parity_ = parity;
  stop_bits_ = stop_bits;
  data_bits_ = data_bits;
  pacing_tenths_ = 0;
  if (int err = dev->SetDtr(true); err != 0) last_errno_ = err;
  if (int err = dev->SetRts(true); err != 0) last_errno_ = err;
  dtr_ = rts_ = true;
  dev->FlushBuffers();
  io_.Reset();
  io_.Recheck();
  ModemLines lines;
  if (dev->GetModemLines(lines) == 0) last_lines_ = lines;
  if (fresh) {
    carrier_words_.Reset();
    io_.Start(std::move(opened));
    open_ = true;
    opened_since_taken_ = true;
  }
  status = kComOk;
}

void ComService::ComOpen(int16_t port, int16_t speed, int16_t parity, int16_t stop_bits,
                         int16_t data_bits, int16_t& status) {
  if (!Check(port, false, status)) return;
  if (!CheckSettings(speed, parity, stop_bits, data_bits, status)) return;
  ApplyLine(speed, parity, stop_bits, data_bits, /*record_lines=*/!open_, status);
}

void ComService::ComSetLine(int16_t port, int16_t speed, int16_t parity, int16_t stop_bits,
                            int16_t data_bits, int16_t& status) {
  if (!Check(port, true, status)) return;
  if (!CheckSettings(speed, parity, stop_bits, data_bits, status)) return;
  ApplyLine(speed, parity, stop_bits, data_bits, /*record_lines=*/false, status);
}

void ComService::CloseDevice() {
  std::unique_ptr<Device> dev = io_.Stop();
  if (dev) {
    if (int err = dev->SetDtr(restore_lines_.dtr); err != 0) last_errno_ = err;
    if (int err = dev->SetRts(restore_lines_.rts); err != 0) last_errno_ = err;
  }
  dtr_ = restore_lines_.dtr;
  rts_ = restore_lines_.rts;
  dev.reset();
  io_.EmptyQueues();
  open_ = false;
}

void ComService::ComClose(int16_t port, int16_t& status) {
  if (!Check(port, true, status)) return;
  CloseDevice();
  status = kComOk;
}

void ComService::ComRelease(int16_t port, int16_t& status) {
  // No existence check: a port whose device is missing must still be able
  // to give up the slot, or it would hold it for good.
  if (port < 1 || port > 16) {
    status = kComBadPort;
    return;
  }
  if (slot_port_ != 0 && slot_port_ != port) {
    status = kComSlotTaken;
    return;
  }
  if (open_) {
    status = kComStillOpen;
    return;
  }
  slot_port_ = 0;
  opened_since_taken_ = false;
  status = kComOk;
}

void ComService::ComRaiseDTR(int16_t port, int16_t& status) {
  if (!Check(port, false, status)) return;
  if (!opened_since_taken_) {
    status = kComNeverOpened;
    return;
  }
  if (open_) {
    if (int err = io_.device()->SetDtr(true); err != 0) last_errno_ = err;
    io_.Recheck();
  }
  dtr_ = true;
  status = kComOk;
}

void ComService::ComDropDTR(int16_t port, int16_t& status) {
  if (!Check(port, false, status)) return;
  if (!opened_since_taken_) {
    status = kComNeverOpened;
    return;
  }
  if (open_) {
    if (int err = io_.device()->SetDtr(false); err != 0) last_errno_ = err;
    io_.Recheck();
  }
  dtr_ = false;
  status = kComOk;
}

void ComService::ComWrite(int16_t port, const std::string& text, int16_t& status) {
  if (!Check(port, true, status)) return;
  if (text.empty()) {
    status = kComOk;
    return;
  }
  const bool queued =
      text.size() <= static_cast<size_t>(kQueueTotal) &&
      io_.Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  status = queued ? kComOk : kComTxFull;
}

std::string ComService::ComRead(int16_t port, int16_t max_count, int16_t& status) {
  if (!Check(port, true, status)) return {};
  status = kComOk;
  std::string text = io_.Read(std::min<int>(max_count, kMaxReadCount));
  if (!io_.device()->ReportsCarrier()) carrier_words_.Feed(text);
  return text;
}

void ComService::ComRxCount(int16_t port, int16_t& count, int16_t& status) {
  if (!Check(port, true, status)) return;
  count = static_cast<int16_t>(io_.RxCount());
  status = kComOk;
}

void ComService::ComTxCount(int16_t port, int32_t& sent, int16_t& queued, int16_t& status) {
  if (!Check(port, true, status)) return;
  int64_t total = 0;
  int count = 0;
  io_.TxCount(total, count);
  sent = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
  queued = static_cast<int16_t>(count);
  status = kComOk;
}

void ComService::ComModemStatus(int16_t port, int16_t& dcd, int16_t& ri, int16_t& dsr, int16_t& cts,
                                int16_t& dcd_changed, int16_t& ri_ended, int16_t& dsr_changed,
                                int16_t& cts_changed, int16_t& status) {
  if (!Check(port, true, status)) return;
  // A line that is gone (device unplugged, far end of a pty closed) has no
  // modem on it: all lines off, so carrier loss is seen even where the
  // lines are looped back or can no longer be read.
  ModemLines now;
  if (LineAlive()) {
    if (int err = io_.device()->GetModemLines(now); err != 0) {
      last_errno_ = err;
      now = ModemLines{};
    }
  }
  if (carrier_words_.Lost() && !io_.device()->ReportsCarrier()) now.dcd = false;
  dcd = now.dcd;
  ri = now.ri;
  dsr = now.dsr;
  cts = now.cts;
  dcd_changed = now.dcd != last_lines_.dcd;
  ri_ended = last_lines_.ri && !now.ri;
  dsr_changed = now.dsr != last_lines_.dsr;
  cts_changed = now.cts != last_lines_.cts;
  last_lines_ = now;
  status = kComOk;
}

void ComService::ComGetLine(int16_t port, int16_t& speed, int16_t& parity, int16_t& stop_bits,
                            int16_t& data_bits, int16_t& status) {
  if (!Check(port, true, status)) return;
  speed = speed_;
  parity = parity_;
  stop_bits = stop_bits_;
  data_bits = data_bits_;
  status = kComOk;
}

void ComService::ComSetPacing(int16_t port, int16_t tenths, int16_t& status) {
  if (!Check(port, false, status)) return;
  pacing_tenths_ = tenths;
  io_.SetPacingTicks(PacingTicks(tenths));
  status = kComOk;
}

void ComService::ComGetPacing(int16_t port, int16_t& tenths, int16_t& status) {
  if (!Check(port, true, status)) return;
  tenths = pacing_tenths_;
  status = kComOk;
}

void ComService::ComCheck(int16_t port, int16_t& status) {
  if (!Check(port, false, status)) return;
  if (!open_) {
    if (const int err = devices_->Probe(port, true); err != 0) {
      last_errno_ = err;
      status = kComNoPort;
      return;
    }
  }
  status = kComOk;
}

void ComService::ComGetBuffers(int16_t port, int16_t& rx_size, int16_t& tx_size, int16_t& status) {
  if (!Check(port, false, status)) return;
  rx_size = static_cast<int16_t>(io_.RxSize());
  tx_size = static_cast<int16_t>(io_.TxSize());
  status = kComOk;
}

void ComService::ComSetRxBuffer(int16_t port, int16_t rx_size, int16_t& status) {
  if (!Check(port, false, status)) return;
  if (rx_size < kQueueMinimum || kQueueTotal - rx_size < kQueueMinimum) {
    status = kComBadBuffers;
    return;
  }
  io_.SetRxSize(rx_size);
  status = kComOk;
}

void ComService::ComFlushTx(int16_t port, int16_t& status) {
  if (!Check(port, true, status)) return;
  // The queue first, then what the device holds: a byte the thread had in
  // hand then goes too.
  io_.FlushTx();
  io_.device()->FlushOutput();
  io_.Recheck();
  status = kComOk;
}

void ComService::ComFlushRx(int16_t port, int16_t& status) {
  if (!Check(port, true, status)) return;
  io_.device()->FlushInput();
  io_.Recheck();
  io_.FlushRx();
  status = kComOk;
}

int16_t ComService::ComRxTranslating(int16_t port, int16_t& /*status*/) {
  int16_t check = kComOk;
  return Check(port, true, check) ? 0 : check;
}

int16_t ComService::ComTxTranslating(int16_t port, int16_t& /*status*/) {
  int16_t check = kComOk;
  return Check(port, true, check) ? 0 : check;
}

void ComService::ComSuspendRxTranslation(int16_t port, int16_t& status) {
  if (Check(port, true, status)) status = kComOk;
}
void ComService::ComSuspendTxTranslation(int16_t port, int16_t& status) {
  if (Check(port, true, status)) status = kComOk;
}
void ComService::ComResumeRxTranslation(int16_t port, int16_t& status) {
  if (Check(port, true, status)) status = kComOk;
}
void ComService::ComResumeTxTranslation(int16_t port, int16_t& status) {
  if (Check(port, true, status)) status = kComOk;
}

bool ComService::WaitTxDrained(int16_t port, int64_t deadline_ms) {
  return WaitTxQueuedAtMost(port, 0, deadline_ms);
}

bool ComService::WaitTxQueuedAtMost(int16_t port, int32_t level, int64_t deadline_ms) {
  int16_t status = kComOk;
  return Check(port, true, status) && io_.WaitTxQueuedAtMost(level, deadline_ms);
}

bool ComService::WaitTxQueuedAtMostOrRx(int16_t port, int32_t level, int64_t deadline_ms) {
  int16_t status = kComOk;
  return Check(port, true, status) && io_.WaitTxQueuedAtMostOrRx(level, deadline_ms);
}

bool ComService::WaitRxCount(int16_t port, int32_t count, int64_t deadline_ms) {
  int16_t status = kComOk;
  return Check(port, true, status) && io_.WaitRxCount(count, deadline_ms);
}

void ComService::SetTxWakeLevel(int16_t port, int32_t level) {
  int16_t status = kComOk;
  if (Check(port, true, status)) io_.SetTxWakeLevel(level);
}

void ComService::SetSendInWaits(int16_t port, bool on) {
  int16_t status = kComOk;
  if (Check(port, true, status)) io_.SetWaiterSends(on);
}

int32_t ComService::TxFlushableLead(int16_t port) {
  int16_t status = kComOk;
  if (!Check(port, true, status)) return 0;
  return static_cast<int32_t>(io_.device()->FlushableLead());
}

int32_t ComService::TxQueued(int16_t port) {
  int16_t status = kComOk;
  if (!Check(port, true, status)) return -1;
  int64_t sent = 0;
  int queued = 0;
  io_.PeekTxCount(sent, queued);
  return queued;
}

bool ComService::CarrierReported(int16_t port) {
  int16_t status = 0;
  if (!Check(port, true, status)) return false;
  return io_.device()->ReportsCarrier();
}

int ComService::LastErrno() const { return last_errno_; }

int64_t ComService::RxOverruns() const { return io_.Overruns(); }

int16_t ComService::SlotPort() const { return slot_port_; }

bool ComService::LineAlive() const { return io_.Alive(); }

}  // namespace orderkit::serial
