#pragma once
// The wait window: slide area, six modem lights, status line, the trace
// area of the service run and a Cancel button. Its timer Timer1 (55 ms) is
// the program's heartbeat while a check or a call runs: once WaitShown is
// set, every tick refreshes the lights, moves received modem text into the
// reply buffer and steps the slide show.
//
// It is the line I/O's wait display: the status line is Label1(0), the
// trace area Label1(1) (hidden until the service run receives text), the
// lights are the background colours of Lights(0..5). As the slide display
// it paints Slide(0..9).
//
// Wiring, once at start (the lights and PollReceive live with the line I/O,
// which the program's WaitFormHost reaches):
//   forms::WaitForm wait(state, dialogs, host);
//   line_io.SetWaitDisplay(&wait);
// Showing it (modem check): form.SetTag("MD"); form.Show(); state.WaitShown = kTrue;
// At the exit: wait.StopTimer();
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "base/state.h"
#include "base/wait_display.h"
#include "forms/dialogs.h"
#include "forms/runtime/form.h"
#include "forms/slide_show.h"

namespace orderkit::forms {

inline constexpr int kWaitTimerMs = 55;
// The background colours of a lit and a dark light.
inline constexpr int kLightOn = 12;
inline constexpr int kLightOff = 0;

// What the wait window asks of the program around it: the line side's
// lights and receive poll, and the Cancel question.
class WaitFormHost {
 public:
  // The six lights, then PollReceive: run on every tick once WaitShown is set.
  virtual void UpdateLights() = 0;
  virtual void PollReceive() = 0;
  // The "are you sure" question for the form's tag ("WAIT" or "MD"); true
  // when the user confirmed (the program asks forms::ConfirmCancel).
  virtual bool ConfirmCancel(const std::string& context) = 0;

 protected:
  ~WaitFormHost() = default;
};

class WaitForm final : public Form, public SlideDisplay, public WaitDisplay {
 public:
  // `state` gives WaitShown (no tick before it) and takes CancelRequested;
  // `dialogs` tells what is wrong with the slide file; `host` runs the
  // ticks' line work and answers Cancel.
  WaitForm(ProgramState& state, Dialogs& dialogs, WaitFormHost& host);
  ~WaitForm() override;

  // The service run's variant: one text row taller and one column wider, so
  // the trace area shows both of its rows whole (its last column would
  // otherwise lie under the border). Takes effect at once when loaded, else at load.
  void SetTraceLayout(bool trace);

  // What Timer1 runs every 55 ms; nothing while WaitShown is 0.
  void Tick();
  // Cancel button (click or Esc): asks, and on Yes sets CancelRequested.
  void CancelPressed();
  // Timer1's interval to 0: no tick runs any more (the exit routine).
  void StopTimer();

  // The program's slide show, painted here; it exists while the form is loaded.
  SlideShow* Slides() const { return slides_.get(); }
  // Steps the slide show ("" goes on with the current section; a name
  // starts that set). While the form is not loaded only the section named
  // is remembered, and the first step after the load starts it.
  void SlideShowStep(const std::string& section);

  // SlideDisplay
  void SetSlideText(int line, const std::string& text) override;
  void SetSlideColor(int line, int colour) override;

  // WaitDisplay
  void SetStatusLine(const std::string& text) override;
  void SetLight(int light, bool on) override;
  std::string TraceText() const override;
  size_t TraceCells() const override;
  void ShowTrace(const std::string& text) override;

 protected:
  void Design() override;

 private:
  void OnLoad();
  // Runs one step of the show with its texts held back, then puts on the
  // labels only the lines whose text differs: a slide shown again as it
  // was (a section of one slide) then costs no repaint.
  void StepShown(const std::string& section);

  ProgramState& state_;
  Dialogs& dialogs_;
  WaitFormHost& host_;
  bool trace_layout_ = false;
  std::unique_ptr<SlideShow> slides_;
  std::string pending_section_;
  int slide_steps_ = 0;  // steps under way; texts wait while above 0
  std::array<std::optional<std::string>, kSlideLines> held_text_;
};

}  // namespace orderkit::forms
