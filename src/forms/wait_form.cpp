#include "forms/wait_form.h"

#include <algorithm>

#include "base/state.h"
#include "forms/colors.h"
#include "forms/runtime/runtime.h"

namespace orderkit::forms {

namespace {

constexpr int kDesignRows = 22;
constexpr int kDesignColumns = 51;

}  // namespace

WaitForm::WaitForm(ProgramState& state, Dialogs& dialogs, WaitFormHost& host)
    : Form("WaitForm"), state_(state), dialogs_(dialogs), host_(host) {
  on_load = [this](Form&) { OnLoad(); };
  on_unload = [this](Form&) { slides_.reset(); };
}

WaitForm::~WaitForm() = default;

void WaitForm::Design() {
  Move(Left(), Top(), kDesignColumns + (trace_layout_ ? 1 : 0),
       kDesignRows + (trace_layout_ ? 1 : 0));
  SetCaption(" Ostrel Virus Scan ");
  SetBorderStyle(BorderStyle::kDouble);

  Add(ControlKind::kPictureBox, "Picture1", kNoIndex, 1, 2, 12, 45);
  // Slide text, the status line and the modem dump show "&" as it is: it
  // is outside text (AT&F), not an access key.
  for (int16_t i = 0; i < kSlideLines; ++i)
    Add(ControlKind::kLabel, "Slide", i, 2 + i, 3, 1, 43).SetUseMnemonic(false);
  Add(ControlKind::kFrame, "Frame1", 0, 13, 2, 4, 27);
  // Unlit lights are black blocks; the colour scheme does not reach them.
  for (int16_t i = 0; i < 6; ++i) {
    Add(ControlKind::kLabel, "Lights", i, 14, 4 + 4 * i, 1, 2).SetForeColor(0).SetBackColor(0);
  }
  Add(ControlKind::kLabel, "Label1", 2, 15, 4, 1, 24, "CD  OH  RD  SD  TR  MR");
  Control& cancel =
      Add(ControlKind::kCommandButton, "IDCANCEL", kNoIndex, 14, 35, 3, 12, "&Cancel", 0);
  cancel.SetCancel(true);
  Control& status_frame = Add(ControlKind::kFrame, "Frame1", 1, 17, 0, 3, 49);
  Add(ControlKind::kLabel, "Label1", 0, 0, 0, 1, 47, "", -1, &status_frame).SetUseMnemonic(false);
  // The dump keeps the newest text at its end; breaking its rows at spaces
  // (which every CR and LF turns into) would push that end out of sight.
  Add(ControlKind::kLabel, "Label1", 1, 19, 0, 2, 50, "<<MODEM DUMP>>")
      .SetVisible(false)
      .SetUseMnemonic(false)
      .SetWordWrap(false);
  Control& timer = Add(ControlKind::kTimer, "Timer1", kNoIndex, 0, 0, 0, 0);

  cancel.on_click = [this](Control&) { CancelPressed(); };
  cancel.on_key_press = [this](Control&, int16_t& key) {
    if (key != kKeyEsc) return;
    key = 0;  // handled here; the form must not press the cancel button again
    CancelPressed();
  };
  timer.on_timer = [this](Control&) { Tick(); };
}

void WaitForm::OnLoad() {
  SetTag("WAIT");  // a load starts with an empty tag
  ApplyColors(*this);
  const int back = ColorScheme().dialog_back;
  for (int16_t i = 0; i < kSlideLines; ++i) {
    Control* line = Find("Slide", i);
    if (!line) break;
    line->SetBackColor(back);
    // Until a slide colours its lines they use the dialog text colour.
    line->SetForeColor(ColorScheme().dialog_fore);
  }
  Ctl("IDCANCEL").SetBackColor(back);
  CenterFormRounded(*this);
  Ctl("Timer1").SetInterval(kWaitTimerMs);

  slides_ = std::make_unique<SlideShow>(
      Rt().clock(), *this, [this](const std::string& text) { dialogs_.MessageBox(text); });
}

void WaitForm::SetTraceLayout(bool trace) {
  trace_layout_ = trace;
  if (Loaded()) {
    SetWidth(kDesignColumns + (trace ? 1 : 0));
    SetHeight(kDesignRows + (trace ? 1 : 0));
  }
}

void WaitForm::Tick() {
  if (state_.WaitShown == 0) return;
  host_.UpdateLights();
  host_.PollReceive();
  SlideShowStep("");
}

void WaitForm::SlideShowStep(const std::string& section) {
  if (!slides_) {
    if (!section.empty()) pending_section_ = section;
    return;
  }
  if (section.empty() && !pending_section_.empty()) {
    const std::string pending = std::move(pending_section_);
    pending_section_.clear();
    StepShown(pending);
    return;
  }
  pending_section_.clear();
  StepShown(section);
}

void WaitForm::StepShown(const std::string& section) {
  ++slide_steps_;
  slides_->SlideShowStep(section);
  if (--slide_steps_ > 0) return;
  for (int16_t i = 0; i < kSlideLines; ++i) {
    std::optional<std::string> text = std::move(held_text_[i]);
    held_text_[i].reset();
    if (!text) continue;
    Control* label = Find("Slide", i);
    if (label && label->Caption() != *text) label->SetCaption(*text);
  }
}

void WaitForm::CancelPressed() {
  if (host_.ConfirmCancel(Tag())) state_.CancelRequested = kTrue;
}

void WaitForm::StopTimer() {
  if (Control* timer = Find("Timer1")) timer->SetInterval(0);
}

void WaitForm::SetSlideText(int line, const std::string& text) {
  if (slide_steps_ > 0 && line >= 0 && line < kSlideLines) {
    held_text_[line] = text;
    return;
  }
  if (Control* label = Find("Slide", static_cast<int16_t>(line))) {
    label->SetCaption(text);
  }
}

void WaitForm::SetSlideColor(int line, int colour) {
  Control* label = Find("Slide", static_cast<int16_t>(line));
  if (label && label->ForeColor() != colour) label->SetForeColor(colour);
}

void WaitForm::SetStatusLine(const std::string& text) {
  if (Control* line = Find("Label1", 0)) line->SetCaption(text);
}

void WaitForm::SetLight(int light, bool on) {
  if (Control* box = Find("Lights", static_cast<int16_t>(light))) {
    box->SetBackColor(on ? kLightOn : kLightOff);
  }
}

std::string WaitForm::TraceText() const {
  const Control* label = Find("Label1", 1);
  return label ? label->Caption() : std::string();
}

size_t WaitForm::TraceCells() const {
  const Control* label = Find("Label1", 1);
  return label ? static_cast<size_t>(std::max(0, label->Width() * label->Height())) : 0;
}

void WaitForm::ShowTrace(const std::string& text) {
  Control* label = Find("Label1", 1);
  if (!label) return;
  if (!label->Visible()) label->SetVisible(true);
  label->SetCaption(text);
}

}  // namespace orderkit::forms
