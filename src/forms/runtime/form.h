#pragma once
// A form: a window of the text-mode forms run time with a caption, a tag,
// a position and size in character cells (the border included), colours,
// a border style and its controls. There is no control menu: a form closes
// only through its own buttons.
//
// Building a form (a module usually keeps one Form object for the run):
//
//   forms::Form ask("Askprint");
//   ask.design = [](forms::Form& f) {              // runs at every Load
//     f.Move(15, 3, 57, 17);
//     f.Add(ControlKind::kLabel, "Label1", 0, 1, 1, 10, 53).SetAlignment(Alignment::kCenter);
//     f.Add(ControlKind::kCommandButton, "Command1", 0, 12, 6, 3, 11, "&Retry",
//     1).SetDefault(true);
//     ...
//     for (int i = 0; i < 3; ++i)
//       f.Ctl("Command1", i).on_click = [&f](Control& c) {
//         f.SetTag(std::to_string(c.Index())); f.Hide(); };
//   };
//   ask.on_load = [](forms::Form& f) { ApplyColors(f); CenterFormTruncated(f); };
//   ask.Load();                                     // design, then on_load
//   ask.Ctl("Label1", 0).SetCaption(text);
//   ask.ShowModal();                                // returns once a button hid it
//   int answer = std::stoi(ask.Tag());
//   ask.Unload();
//
// A form module may also derive from Form and override Design(). Add's
// arguments are name, index (kNoIndex for a single control), row, col, rows,
// cols, caption, tab index and container, in the order of a design table.
// Controls live until Unload of a form that has a design (Load rebuilds them
// from it) or until the form is destroyed; references to them stay valid
// that long.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forms/runtime/control.h"

namespace orderkit::forms {

class Runtime;

// How a centred form halves what is left over: to the nearest cell (halves
// to the even neighbour) or with the half dropped.
enum class Centring : uint8_t { kRounded, kTruncated };

class Form {
 public:
  // Runs at every Load before on_load, on an empty form: adds the controls
  // and sets the design-time properties. Values set here fire no events
  // (selecting an option does not click it).
  std::function<void(Form& form)> design;
  std::function<void(Form& form)> on_load;
  std::function<void(Form& form)> on_unload;

  explicit Form(std::string_view name);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& Name() const { return name_; }

  // Adds a control. Its colours start from the screen-wide defaults (text
  // boxes: light grey on black). A tab index of -1 means "not in the tab
  // order"; labels, frames, picture boxes and timers never take the focus.
  Control& Add(ControlKind kind, std::string_view name, int16_t index, int row, int col, int rows,
               int cols, std::string_view caption = {}, int tab_index = -1,
               Control* container = nullptr);
  // The control with that name and index; nullptr when the form has none.
  // Names compare without regard to case; Find("Label1", 0) does not find a
  // single control named Label1 (that one is Find("Label1")).
  Control* Find(std::string_view name, int16_t index = kNoIndex) const;
  // Like Find, for controls that must exist: a missing one is a design
  // fault, reported on stderr and answered with a hidden spare control so
  // the program goes on.
  Control& Ctl(std::string_view name, int16_t index = kNoIndex);
  // Every control in the order they were added.
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }
  // Every element of a control array, by ascending index.
  std::vector<Control*> Array(std::string_view name) const;

  const std::string& Caption() const { return caption_; }
  Form& SetCaption(std::string_view caption);
  const std::string& Tag() const { return tag_; }
  Form& SetTag(std::string_view tag);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  Form& Move(int left, int top);
  Form& Move(int left, int top, int width, int height);
  Form& SetWidth(int width) { return Move(left_, top_, width, height_); }
  Form& SetHeight(int height) { return Move(left_, top_, width_, height); }
  // Puts the form in the middle of the screen, row_offset rows lower (an
  // offset never lifts it above row 0), and keeps it there: when the screen
  // changes size the form is centred again by the same rule, for its size
  // then. A Move to another place ends that, and the form keeps the place
  // it was given; on a screen too small for it there it is shifted only as
  // far as it must be, and it goes back once the screen is large enough.
  // A change of size alone (SetWidth, SetHeight) keeps the form where it is
  // until the screen changes.
  Form& CenterOnScreen(Centring rule, int row_offset = 0);
  bool Centred() const { return placement_.centred; }

  int ForeColor() const { return fore_; }
  int BackColor() const { return back_; }
  // Values outside 0 to 15 are not applied.
  Form& SetForeColor(int color);
  Form& SetBackColor(int color);
  BorderStyle GetBorderStyle() const { return border_; }
  Form& SetBorderStyle(BorderStyle border);

  // Loads the form if it is not loaded: rebuilds the design (when there is
  // one) and runs on_load. Show, ShowModal and the run time's other entry
  // points load the form themselves. Needs an installed Runtime.
  void Load();
  bool Loaded() const { return loaded_; }
  // Shows the form without blocking and makes it the active form.
  void Show();
  // Shows the form and runs events until it is hidden or unloaded; other
  // forms take no input meanwhile, timers keep running.
  void ShowModal();
  void Hide();
  // Hides the form, runs on_unload and forgets its state; with a design the
  // controls are rebuilt at the next Load.
  void Unload();
  bool Visible() const { return visible_; }

  // The control that has (or will get, when the form shows) the focus.
  Control* ActiveControl() const { return focus_; }
  // Moves the focus; lost focus and got focus run at once.
  void SetFocusTo(Control* control);
  // The next or previous control in the tab order from `from` (nullptr:
  // from the start), or nullptr when no control can take the focus.
  Control* NextInTabOrder(const Control* from, bool forward = true) const;

  // The form's default and cancel buttons, or nullptr.
  Control* DefaultButton() const;
  Control* CancelButton() const;

  // Pushes a key into the form as if typed while it is active:
  //  - an open drop-down list takes arrows, Home, End, letters, Enter (choose),
  //    Esc (close), Tab (choose, then move on);
  //  - Tab and Shift+Tab walk the tab order; Alt+letter presses the control
  //    with that access key (a label's moves the focus to the control after
  //    it in the tab order);
  //  - Enter presses the focused button, else the default button; Esc
  //    presses the cancel button; neither then reaches a key press handler;
  //  - every other character key goes to the focused control's on_key_press,
  //    which may change it or set it to 0, and then to the control: text
  //    boxes edit, Space presses buttons and toggles check boxes, letters
  //    choose list entries, arrows move within an option group.
  void HandleKey(int32_t key);
  // A click at a cell of the screen.
  void HandleClick(int row, int col);

  // --- used by the run time ---
  Runtime* runtime() const { return runtime_; }
  // True while the design runs: controls fire no events then.
  bool designing() const { return designing_; }
  void Detach();  // the run time goes away: the form is unloaded silently
  Control* dropped() const { return dropped_; }
  int dropped_highlight() const { return dropped_highlight_; }
  // Called by Control when it leaves the form's reach (hidden, disabled).
  void ControlLostReach(Control& control);
  // The screen is now columns x rows: a centred form is centred again, a
  // form placed by Move is kept on the screen. Nothing moves when the form
  // was already placed for this size.
  void FitToScreen(int columns, int rows);

 protected:
  // The design of a derived form; the default runs `design`.
  virtual void Design();

 private:
  void FocusInitial();
  bool PressAccessKey(char key);
  void HandleDroppedListKey(int32_t key);
  void HandleListKey(Control& list, int32_t key);
  void HandleOptionArrow(Control& option, bool forward);
  void CloseDropDown(bool choose);
  Control* HitTest(int row, int col) const;
  void PlaceCentred(int columns, int rows);

  // How the form got its place, so that a change of screen size can keep
  // it: centred by a rule, or put at left, top by Move. columns and rows are
  // the screen size it was placed for (-1: no screen then, taken as meant
  // for the screen it loads on).
  struct Placement {
    bool centred = false;
    Centring rule = Centring::kRounded;
    int row_offset = 0;
    int left = 0, top = 0;
    int columns = -1, rows = -1;
  };

  std::string name_;
  std::string caption_, tag_;
  int left_ = 0, top_ = 0, width_ = 40, height_ = 10;
  Placement placement_;
  int fore_ = 0, back_ = 7;
  BorderStyle border_ = BorderStyle::kSingle;
  bool loaded_ = false, visible_ = false;
  Runtime* runtime_ = nullptr;
  std::vector<std::unique_ptr<Control>> controls_;
  std::unique_ptr<Control> spare_;
  // Controls of the previous load, kept until the next one so that a
  // handler that unloads and reloads its own form does not pull the
  // ground from under itself.
  std::vector<std::unique_ptr<Control>> retired_;
  bool no_design_ = false;
  bool designing_ = false;
  Control* focus_ = nullptr;
  Control* dropped_ = nullptr;
  int dropped_highlight_ = 0;
};

}  // namespace orderkit::forms
