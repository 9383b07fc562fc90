#include "modem/line_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numbers.h"
#include "base/text.h"
#include "modem/trace.h"

namespace orderkit::modem {

namespace {

constexpr int16_t kLineSpeed = 2400;
// Ticks in one day: the count runs from 0 to this minus one.
constexpr int64_t kTicksPerDay = 1572480;
// CloseModemPort gives the line this much beyond the time the queued bytes need.
constexpr int64_t kCloseGraceMs = 3000;
constexpr int64_t kCancelledCloseGraceMs = 250;

}  // namespace

uint32_t BiosTicks(const platform::Clock& clock) { return clock.BiosTicks(); }

void SplitFields(const std::string& text, char separator, std::vector<std::string>& list,
                 int16_t n) {
  const size_t count = n < 0 ? 0 : static_cast<size_t>(n);
  if (list.size() < count + 1) list.resize(count + 1);
  for (size_t i = 0; i <= count; ++i) list[i].clear();
  std::string rest = text;
  for (size_t i = 0; i < count; ++i) {
    const size_t p = rest.find(separator);
    if (p == std::string::npos) {
      list[i] = rest;
      rest.clear();
    } else {
      list[i] = rest.substr(0, p);
      rest.erase(0, p + 1);
    }
  }
}

LineIo::LineIo(serial::ComService& com, platform::EventPump& pump, platform::Clock& clock,
               ProgramState& state)
    : com_(com), pump_(pump), clock_(clock), state_(state) {}

int16_t LineIo::OpenModemPort(int16_t port) {
  state_.CommPort = port;
  int16_t status = 0;
  com_.ComOpen(port, kLineSpeed, 0, 1, 8, status);
  if (status == serial::kComSlotTaken) {
    for (int16_t p = 1; p <= 4; ++p) {
      int16_t ignored = 0;
      com_.ComRelease(p, ignored);
    }
    com_.ComOpen(port, kLineSpeed, 0, 1, 8, status);
  }
  if (status != 0) return kFalse;
  int16_t ignored = 0;
  com_.ComRaiseDTR(port, ignored);
  return kTrue;
}

int16_t LineIo::SetPortBaud(int16_t speed) {
  int16_t status = 0;
  com_.ComSetLine(state_.CommPort, speed, 0, 1, 8, status);
  return status == 0 ? kTrue : kFalse;
}

void LineIo::CloseModemPort() {
  const int16_t port = state_.CommPort;
  int32_t sent = 0;
  int16_t queued = 0, status = 0;
  int64_t grace_ms = kCloseGraceMs;
  if (state_.TransferActive) {
    // The rest of an upload is of no use to anyone once the program ends:
    // the modem is in data mode, and dropping DTR ends the call.
    com_.ComFlushTx(port, status);
  } else {
    if (state_.CancelRequested) {
      // What the user cancelled is of no use, and a stalled line must not
      // hold the close: the queue goes, and the "AT" (which stops a dial
      // where the modem sees no DTR, behind a pty or TCP) gets its own line
      // time and one slice, not the grace.
      com_.ComFlushTx(port, status);
      grace_ms = kCancelledCloseGraceMs;
    }
    SendText("AT", kTrue);
    com_.ComTxCount(port, sent, queued, status);
  }
  if (status == 0 && queued > 0) {
    int16_t speed = kLineSpeed, parity = 0, stop = 1, data = 8;
    com_.ComGetLine(port, speed, parity, stop, data, status);
    const int64_t baud = std::max<int32_t>(serial::SpeedCodeToBaud(speed), 50);
    const int64_t deadline = clock_.MonotonicMs() + queued * 10 * 1000 / baud + grace_ms;
    for (;;) {
      com_.ComTxCount(port, sent, queued, status);
      if (status != 0 || queued == 0 || !com_.LineAlive()) break;
      const int64_t now = clock_.MonotonicMs();
      if (now >= deadline) break;  // the line stopped taking bytes: close anyway
      // The serial service wakes the loop when the queue runs empty.
      pump_.WaitEvents(deadline);
    }
  }
  int16_t ignored = 0;
  com_.ComDropDTR(port, ignored);
  com_.ComClose(port, ignored);
  com_.ComRelease(port, ignored);
}

void LineIo::SendText(const std::string& text, int16_t add_cr) {
  const int16_t port = state_.CommPort;
  if (port <= 0) return;
  int16_t ignored = 0;
  com_.ComWrite(port, text, ignored);
  if (state_.TraceMode) TraceLine("S>", text, clock_);
  if (add_cr) com_.ComWrite(port, "\r", ignored);
}

int16_t LineIo::PollReceive() {
  ProgramState& state = state_;
  if (state.TransferActive) return 0;
  int16_t count = 0, status = 0;
  com_.ComRxCount(state.CommPort, count, status);
  if (status != 0 || count == 0) return 0;
  const std::string text = com_.ComRead(state.CommPort, count, status);
  if (status != 0 || text.empty()) return 0;
  const size_t room = static_cast<size_t>(kReplyBufferSize - reply_length_);
  const size_t take = std::min(room, text.size());
  std::memcpy(reply_ + reply_length_, text.data(), take);
  reply_length_ = static_cast<int16_t>(reply_length_ + take);
  if (state.TraceMode) {
    if (display_) UpdateTraceLabel(*display_, text);
    TraceLine("R>", text, clock_);
  }
  return 0;
}

void LineIo::TakeArrived() {
  if (state_.WaitShown && display_) PollReceive();
}

bool LineIo::LineGone() const {
  return state_.CommPort > 0 && com_.SlotPort() == state_.CommPort && !com_.LineAlive();
}

bool LineIo::CarrierLost() const {
  if (!watch_carrier_ || state_.CommPort <= 0) return false;
  int16_t dcd = 0, ri = 0, dsr = 0, cts = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, status = 0;
  com_.ComModemStatus(state_.CommPort, dcd, ri, dsr, cts, c1, c2, c3, c4, status);
  return status == 0 && dcd == 0;
}

int64_t LineIo::NextSecondChangeMs() const {
  // The time of day has hundredths only: aim up to 9 ms early rather than
  // late; an early pass just waits again.
  const platform::DateTime now = clock_.Now();
  return clock_.MonotonicMs() + std::max(1, 1000 - now.hundredths * 10 - 9);
}

void LineIo::FlushInput(int16_t& seconds) {
  reply_length_ = 0;
  int16_t status = 0;
  com_.ComRead(state_.CommPort, serial::kMaxReadCount, status);
  if (seconds > 0) {
    int field = clock_.Now().second;
    while (seconds > 0) {
      pump_.WaitEvents(NextSecondChangeMs());
      const int now = clock_.Now().second;
      if (now != field) {
        --seconds;
        field = now;
      }
    }
  }
  reply_length_ = 0;
}

void LineIo::GetReply(std::string& text) const { text.assign(reply_, reply_length_); }

int16_t LineIo::ReplyContains(const std::string& text) const {
  if (text.empty() || text.size() > static_cast<size_t>(reply_length_)) return kFalse;
  const auto match = std::search(reply_, reply_ + reply_length_, text.begin(), text.end(),
                                 [](char a, char b) { return UpperAscii(a) == UpperAscii(b); });
  return match != reply_ + reply_length_ ? kTrue : kFalse;
}

int16_t LineIo::SendAndWait(const std::string& command, const std::vector<std::string>& replies,
                            int16_t n, int16_t seconds, int16_t retries) {
  const int count = std::clamp<int>(n, 0, static_cast<int>(replies.size()));
  for (int attempt = 0; attempt <= retries; ++attempt) {
    SendText(command, kFalse);
    int field = clock_.Now().second;
    int elapsed = 0;
    while (elapsed < seconds) {
      for (int k = 0; k < count; ++k) {
        if (ReplyContains(replies[k])) return static_cast<int16_t>(k + 1);
      }
      pump_.WaitEvents(NextSecondChangeMs());
      TakeArrived();
      if (state_.CancelRequested || LineGone() || CarrierLost()) return 0;
      const int now = clock_.Now().second;
      if (now != field) {
        ++elapsed;
        field = now;
      }
    }
  }
  return 0;
}

int16_t LineIo::WaitForReply(const std::string& text, int16_t seconds) {
  // The product is a 16-bit value, as the callers know (seconds <= 180).
  const int16_t product = static_cast<int16_t>(seconds * 182);
  const int64_t ticks = RoundHalfEven(product / 10.0);
  const int64_t start = clock_.BiosTicks();
  auto elapsed_of = [&](int64_t now) {
    return now >= start ? now - start : now + kTicksPerDay - start;
  };
  for (;;) {
    const platform::DateTime now = clock_.Now();
    const int64_t now_ticks = platform::TicksSinceMidnight(now);
    if (elapsed_of(now_ticks) >= ticks) return kFalse;
    if (state_.CancelRequested) return kFalse;
    if (ReplyContains(text)) return kTrue;
    if (LineGone() || CarrierLost()) return kFalse;
    // Sleep until the tick count reaches the end (to the hundredth, a little
    // early rather than late).
    double now_s = platform::SecondsSinceMidnight(now);
    if (now_ticks < start) now_s += 86400.0;
    const double end_s = static_cast<double>(start + ticks) / 18.2;
    const int64_t wait_ms =
        std::max<int64_t>(1, static_cast<int64_t>(std::ceil((end_s - now_s) * 100.0)) * 10 - 9);
    pump_.WaitEvents(clock_.MonotonicMs() + wait_ms);
    TakeArrived();
  }
}

void LineIo::ShowStatus(const std::string& text, const std::string& detail) {
  modem::ShowStatus(display_, text, detail);
}

}  // namespace orderkit::modem
