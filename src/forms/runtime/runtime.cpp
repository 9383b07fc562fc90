#include "forms/runtime/runtime.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "forms/runtime/layout.h"
#include "forms/runtime/painter.h"
#include "platform/unique_fd.h"

namespace orderkit::forms {
namespace {

Runtime* g_installed = nullptr;

constexpr int kMinColumns = 80, kMinRows = 25;

// The keys that leave the program from the too-small screen.
bool IsLeaveKey(int32_t key) {
  return key == kKeyEsc || key == kKeyCtrlC || key == 'q' || key == 'Q';
}

// When the control's timer is next due, arming it an interval from `now`
// if it is not yet; kNoDeadline for anything that is no running timer (a
// timer whose handler is still running is not due again).
int64_t TimerDue(Control& c, int64_t now) {
  if (c.Kind() != ControlKind::kTimer || c.Interval() <= 0 || !c.Enabled() || c.in_timer()) {
    return kNoDeadline;
  }
  if (c.next_due_ms() == 0) c.set_next_due_ms(now + c.Interval());
  return c.next_due_ms();
}

}  // namespace

class Runtime::EventWaker final : public platform::Waker {
 public:
  EventWaker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  void Wake() override {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd_.Get(), &one, sizeof one);
  }
  bool Drain() {
    uint64_t count = 0;
    return fd_.Valid() && read(fd_.Get(), &count, sizeof count) == sizeof count;
  }
  int fd() const { return fd_.Get(); }

 private:
  platform::UniqueFd fd_;
};

Runtime::Runtime(std::unique_ptr<Screen> screen, platform::Clock& clock)
    : screen_(std::move(screen)), clock_(clock), waker_(std::make_unique<EventWaker>()) {
  previous_ = g_installed;
  g_installed = this;
  frame_.Resize(screen_->Columns(), screen_->Rows());
}

Runtime::~Runtime() {
  std::vector<Form*> forms = forms_;
  for (Form* f : forms) f->Detach();
  forms_.clear();
  modal_stack_.clear();
  plain_box_.reset();
  if (g_installed == this) g_installed = previous_;
}

Runtime* Runtime::Installed() { return g_installed; }

Runtime& Rt() {
  if (!g_installed) {
    std::fputs("forms: no forms run time is installed\n", stderr);
    std::abort();
  }
  return *g_installed;
}

platform::Waker& Runtime::waker() { return *waker_; }

int Runtime::ScreenColumns() const { return screen_->Columns(); }
int Runtime::ScreenRows() const { return screen_->Rows(); }

bool Runtime::TooSmall() const { return ScreenColumns() < kMinColumns || ScreenRows() < kMinRows; }

void Runtime::Attach(Form& form) {
  if (std::find(forms_.begin(), forms_.end(), &form) == forms_.end()) forms_.push_back(&form);
  dirty_ = true;
}

void Runtime::Detach(Form& form) {
  std::erase(forms_, &form);
  std::erase(modal_stack_, &form);
  dirty_ = true;
}

void Runtime::BringToFront(Form& form) {
  std::erase(forms_, &form);
  forms_.push_back(&form);
  dirty_ = true;
}

Form* Runtime::ActiveForm() const {
  for (auto it = modal_stack_.rbegin(); it != modal_stack_.rend(); ++it) {
    if ((*it)->Visible()) return *it;
  }
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) {
    if ((*it)->Visible()) return *it;
  }
  return nullptr;
}

bool Runtime::ModalEnded() const {
  return !modal_stack_.empty() && !modal_stack_.back()->Visible();
}

void Runtime::RunModal(Form& form) {
  modal_stack_.push_back(&form);
  dirty_ = true;
  ++modal_waits_;
  while (form.Visible() && form.Loaded()) WaitEvents(kNoDeadline);
  --modal_waits_;
  auto it = std::find(modal_stack_.rbegin(), modal_stack_.rend(), &form);
  if (it != modal_stack_.rend()) modal_stack_.erase(std::next(it).base());
  dirty_ = true;
}

void Runtime::TimerChanged(Control& timer) {
  timer.set_next_due_ms(timer.Interval() > 0 ? clock_.MonotonicMs() + timer.Interval() : 0);
}

int64_t Runtime::NextTimerDue() {
  int64_t next = kNoDeadline;
  int64_t now = clock_.MonotonicMs();
  for (Form* f : forms_) {
    for (const auto& c : f->Controls()) next = std::min(next, TimerDue(*c, now));
  }
  return next;
}

bool Runtime::RunDueTimers() {
  bool fired = false;
  // One timer per scan: a handler may load or unload forms.
  for (int guard = 0; guard < 1000; ++guard) {
    int64_t now = clock_.MonotonicMs();
    Control* due = nullptr;
    for (Form* f : forms_) {
      for (const auto& c : f->Controls()) {
        if (TimerDue(*c, now) <= now) {
          due = c.get();
          break;
        }
      }
      if (due) break;
    }
    if (!due) break;
    // A late tick is not made up for: the next one comes an interval on.
    int64_t next = due->next_due_ms() + due->Interval();
    if (next <= now) next = now + due->Interval();
    due->set_next_due_ms(next);
    fired = true;
    if (due->on_timer) {
      auto fn = due->on_timer;
      due->set_in_timer(true);
      fn(*due);
      due->set_in_timer(false);
    }
  }
  // What a handler changed has marked the screen itself; a tick that
  // changes nothing costs no repaint.
  return fired;
}

void Runtime::Dispatch(InputEvent& event) {
  dirty_ = true;
  switch (event.kind) {
    case InputKind::kKey:
      if (TooSmall()) {
        if (too_small_quit_ && IsLeaveKey(event.key)) too_small_quit_();
        return;
      }
      if (Form* f = ActiveForm()) f->HandleKey(event.key);
      return;
    case InputKind::kClick: {
      if (TooSmall()) return;
      Form* target = nullptr;
      bool modal = false;
      for (Form* f : modal_stack_) modal = modal || f->Visible();
      if (modal) {
        target = ActiveForm();
      } else {
        for (auto it = forms_.rbegin(); it != forms_.rend() && !target; ++it) {
          Form* f = *it;
          if (f->Visible() &&
              Rect{f->Top(), f->Left(), f->Height(), f->Width()}.Contains(event.row, event.col)) {
            target = f;
          }
        }
        if (target) BringToFront(*target);
      }
      if (target) target->HandleClick(event.row, event.col);
      return;
    }
    case InputKind::kResize: {
      screen_->Invalidate();
      // A form centred for the old size would stay off-centre, or cut off
      // when it was placed while the screen was small.
      const std::vector<Form*> forms = forms_;
      for (Form* f : forms) f->FitToScreen(ScreenColumns(), ScreenRows());
      return;
    }
    case InputKind::kCall:
      if (event.call) event.call();
      return;
  }
}

bool Runtime::RunPending() {
  bool ran = waker_->Drain();
  if (ran && wake_handler_) wake_handler_();
  InputEvent event;
  while (!input_ended_ && !ModalEnded() && screen_->ReadInput(event)) {
    Dispatch(event);
    ran = true;
  }
  if (!input_ended_ && screen_->InputEnded()) InputEnded();
  if (RunDueTimers()) ran = true;
  return ran;
}

void Runtime::DoEvents() {
  RunPending();
  if (dirty_) Refresh();
}

void Runtime::InputEnded() {
  if (input_ended_) return;
  input_ended_ = true;
  if (input_ended_handler_) input_ended_handler_();
}

void Runtime::Block(int64_t until_ms, int extra_fd) {
  struct pollfd fds[3];
  int n = 0;
  const bool watch_input = !input_ended_ && screen_->InputFd() >= 0;
  if (watch_input) fds[n++] = {screen_->InputFd(), POLLIN, 0};
  fds[n++] = {waker_->fd(), POLLIN, 0};
  if (extra_fd >= 0) fds[n++] = {extra_fd, POLLIN, 0};
  const int ready = clock_.IdleUntil(fds, n, until_ms);
  // A terminal that hung up polls ready for ever and gives nothing: the
  // wait goes on without it.
  if (watch_input && ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    InputEnded();
    Block(until_ms, extra_fd);
  }
}

void Runtime::WaitEvents(int64_t deadline_ms) { Wait(deadline_ms, -1); }

void Runtime::WaitEventsOrReadable(int fd, int64_t deadline_ms) { Wait(deadline_ms, fd); }

void Runtime::Wait(int64_t deadline_ms, int extra_fd) {
  if (RunPending()) {
    if (dirty_) Refresh();
    return;
  }
  if (dirty_) Refresh();
  const int64_t now = clock_.MonotonicMs();
  const int64_t next = std::min(NextTimerDue(), deadline_ms);
  if (now < next) {
    IdleWait idle;
    idle.now_ms = now;
    idle.until_ms = next;
    idle.endless = deadline_ms == kNoDeadline;
    idle.modal = modal_waits_ > 0;
    const Form* f = ActiveForm();
    idle.form = f ? f->Name() : "none";
    if (!screen_->Idle(idle)) Block(next, extra_fd);
  }
  RunPending();
  if (dirty_) Refresh();
}

void Runtime::Refresh() {
  if (frame_.columns() != screen_->Columns() || frame_.rows() != screen_->Rows()) {
    frame_.Resize(screen_->Columns(), screen_->Rows());
  }
  Caret caret;
  if (TooSmall()) {
    frame_.Fill(Cell{' ', 7, 0});
    std::string text =
        "ORDERKIT needs a terminal of at least 80 x 25 characters.\r"
        "This one has " +
        std::to_string(ScreenColumns()) + " x " + std::to_string(ScreenRows()) +
        ". Please make the window larger.";
    if (too_small_quit_) text += "\rOr press Esc to quit.";
    std::vector<std::string> rows = WrapText(text, frame_.columns());
    int top = std::max((frame_.rows() - static_cast<int>(rows.size())) / 2, 0);
    // The cursor stands at the message, for a screen reader to read it.
    if (!rows.empty()) {
      caret =
          Caret{true, top, std::max((frame_.columns() - static_cast<int>(rows[0].size())) / 2, 0)};
    }
    for (size_t i = 0; i < rows.size(); ++i) {
      int col = std::max((frame_.columns() - static_cast<int>(rows[i].size())) / 2, 0);
      for (size_t k = 0; k < rows[i].size(); ++k) {
        frame_.Put(top + static_cast<int>(i), col + static_cast<int>(k),
                   Cell{static_cast<uint8_t>(rows[i][k]), 15, 0});
      }
    }
  } else {
    PaintInput in;
    in.forms = &forms_;
    in.settings = &settings_;
    in.active = ActiveForm();
    in.forms_hidden = hidden_ > 0;
    caret = PaintScreen(frame_, in);
  }
  screen_->Present(frame_, caret);
  dirty_ = false;
}

void Runtime::ScreenHide() {
  ++hidden_;
  dirty_ = true;
}

void Runtime::ScreenShow() {
  hidden_ = std::max(hidden_ - 1, 0);
  screen_->Invalidate();
  Refresh();
}

void Runtime::ClearScreen() {
  screen_->Invalidate();
  Refresh();
}

void Runtime::SetScreenSettings(const ScreenSettings& settings) {
  settings_ = settings;
  dirty_ = true;
}

void Runtime::Beep() { screen_->Beep(); }

bool Runtime::MouseSupported() const { return screen_->MouseSupported(); }
bool Runtime::EnableMouse() { return screen_->EnableMouse(); }

void Runtime::MsgBox(const std::string& text) {
  if (!plain_box_) plain_box_ = std::make_unique<Form>("RuntimeMsgBox");
  Form& box = *plain_box_;
  box.design = [this, text](Form& f) {
    std::vector<std::string> lines = WrapText(text, std::max(ScreenColumns() - 6, 10));
    int longest = 0;
    for (const auto& l : lines) longest = std::max(longest, static_cast<int>(l.size()));
    int width = std::min(std::max(longest + 4, 16), ScreenColumns());
    int height = static_cast<int>(lines.size()) + 7;
    f.Move(f.Left(), f.Top(), width, height);
    f.CenterOnScreen(Centring::kTruncated);
    f.Add(ControlKind::kLabel, "Label1", kNoIndex, 1, 1, static_cast<int>(lines.size()), width - 4,
          text)
        .SetAlignment(Alignment::kCenter)
        .SetUseMnemonic(false);
    Control& ok = f.Add(ControlKind::kCommandButton, "OK", kNoIndex,
                        static_cast<int>(lines.size()) + 2, (width - 2 - 8) / 2, 3, 8, "OK", 0);
    ok.SetDefault(true).SetCancel(true);
    ok.on_click = [&f](Control&) { f.Hide(); };
  };
  box.Load();
  box.ShowModal();
  box.Unload();
}

}  // namespace orderkit::forms
