#pragma once
// Talking to the modem in command mode: open the modem port, send command
// strings, collect what the modem answers into one reply buffer, and wait
// with time-outs and resends until the buffer holds an expected text.
//
// Reception is polled: the wait window's timer calls PollReceive (and
// UpdateLights) on every tick, and every wait here blocks in the event
// pump, so the timer and the Cancel button keep working while nothing
// burns CPU. The serial service wakes the pump when bytes arrive, and the
// reply waits (SendAndWait, WaitForReply) then take them at once instead
// of at the next tick. A wait started without the wait window on screen
// sees no reply. The program-wide flags come from the ProgramState it is given:
// CommPort, CancelRequested, TransferActive, TraceMode, OffHook,
// CarrierDetect; the diagnostics and the session reach them through it.
#include <cstdint>
#include <string>
#include <vector>

#include "base/state.h"
#include "base/wait_display.h"
#include "modem/lights.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "serial/com_service.h"

namespace orderkit::modem {

inline constexpr int kReplyBufferSize = 2048;

// Clock ticks since midnight, 18.2 per second.
uint32_t BiosTicks(const platform::Clock& clock);

// Sets list elements 0 to n (n + 1 of them, growing the list if needed) to
// "", then fills 0 to n - 1 with the pieces of text between separators.
// Pieces beyond the n-th are dropped; missing pieces stay "".
void SplitFields(const std::string& text, char separator, std::vector<std::string>& list,
                 int16_t n);

class LineIo {
 public:
  LineIo(serial::ComService& com, platform::EventPump& pump, platform::Clock& clock,
         ProgramState& state);
  LineIo(const LineIo&) = delete;
  LineIo& operator=(const LineIo&) = delete;

  // Where the status line, the lights and the trace go (the wait window);
  // nullptr while there is none.
  void SetWaitDisplay(WaitDisplay* display) { display_ = display; }

  serial::ComService& Com() const { return com_; }
  ProgramState& state() const { return state_; }

  // CommPort = port; opens it at 2400 8N1 (releasing ports 1 to 4 once
  // when another port holds the slot) and raises DTR. True (-1) if open.
  int16_t OpenModemPort(int16_t port);
  // True (-1) if the open CommPort now runs at this speed code.
  int16_t SetPortBaud(int16_t speed);
  // Sends "AT" CR, waits until it has left (bounded: the time the queued
  // bytes need at the line speed plus 3 s, so a stalled line cannot hang
  // the exit; not at all on a line that is gone), drops DTR, closes and
  // releases CommPort. CommPort keeps its value. During a transfer (the
  // program ends in the middle of an upload) what is queued is discarded,
  // the device's lead too, and nothing is sent or waited for. After a
  // Cancel the queue is discarded too, and the "AT" waits at most its own
  // line time and 250 ms.
  void CloseModemPort();
  // Writes the text to CommPort, then CR when add_cr is non-zero. Traced
  // as "S>" in trace mode (without the CR). Nothing happens when CommPort <= 0.
  void SendText(const std::string& text, int16_t add_cr);
  // Moves what the port received into ReplyBuffer (the wait window's
  // timer calls it); traced as "R>" in trace mode. Always 0.
  int16_t PollReceive();
  // Empties ReplyBuffer and the port's first 1024 waiting bytes, then waits
  // `seconds` changes of the clock's seconds field, counting the caller's
  // variable down to 0; Cancel does not end it. Empties ReplyBuffer again.
  void FlushInput(int16_t& seconds);
  void FlushInput(int16_t&& seconds) { FlushInput(seconds); }
  // The first ReplyLength bytes of ReplyBuffer.
  void GetReply(std::string& text) const;
  // True (-1) when ReplyBuffer holds the text, ignoring the case of a-z;
  // an empty text is never found.
  int16_t ReplyContains(const std::string& text) const;
  // Sends the command as given (no CR added) up to retries + 1 times and
  // waits `seconds` seconds-field changes after each send for one of the
  // first n replies. Result: 1 to n, the earliest reply of the list that is
  // in the buffer; 0 on time-out, when CancelRequested is set, the line is
  // gone or a watched carrier is lost.
  int16_t SendAndWait(const std::string& command, const std::vector<std::string>& replies,
                      int16_t n, int16_t seconds, int16_t retries);
  // Waits round(seconds * 18.2) clock ticks (also across midnight) for the
  // text. False (0) on time-out, cancel, a line that is gone or a watched
  // carrier that is lost.
  int16_t WaitForReply(const std::string& text, int16_t seconds);
  uint32_t BiosTicks() const { return modem::BiosTicks(clock_); }

  // While a call is up the session watches its carrier: SendAndWait and
  // WaitForReply then end (0) as soon as it is gone.
  void WatchCarrier(bool on) { watch_carrier_ = on; }
  // Watching, and the carrier is gone: DCD reads low (on a port that cannot
  // read DCD, after the modem's "NO CARRIER" line; ComService).
  bool CarrierLost() const;

  // Everything received since the last FlushInput, up to 2048 bytes.
  const char* ReplyBuffer() const { return reply_; }
  int16_t ReplyLength() const { return reply_length_; }

  // ---- status line, lights and trace ----
  // The status line = text + " " + detail.
  void ShowStatus(const std::string& text, const std::string& detail);
  // The six lights from the port's state; the wait window's timer runs it
  // on every tick before PollReceive. Sets CarrierDetect.
  void UpdateLights() { lights_.Update(com_, state_, display_); }
  const StatusLights& Lights() const { return lights_; }

 private:
  // True when CommPort's device has failed (unplugged, far end closed):
  // no reply can come, so the waits end at once instead of at their time-out.
  bool LineGone() const;
  // What a wake-up of the pump brought: received bytes go to ReplyBuffer
  // now, as the wait window's tick would take them (so only while it is up).
  void TakeArrived();
  // The monotonic time at which the clock's seconds field next changes.
  int64_t NextSecondChangeMs() const;

  serial::ComService& com_;
  platform::EventPump& pump_;
  platform::Clock& clock_;
  ProgramState& state_;
  WaitDisplay* display_ = nullptr;
  bool watch_carrier_ = false;
  StatusLights lights_;
  char reply_[kReplyBufferSize] = {};
  int16_t reply_length_ = 0;
};

}  // namespace orderkit::modem
