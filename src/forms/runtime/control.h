#pragma once
// One control of a form: label, text box, command button, option button,
// check box, frame, picture box, drop-down list or timer. Controls are
// addressed by their design name (compared without regard to case) and, for
// control arrays, their index: Text1(13), Label1(2), Option1(0). A single
// control that is not part of an array has index kNoIndex.
//
// Geometry is in character cells relative to the interior of the container:
// the form's client area (inside its border) or a frame's or picture box's
// interior (inside their border, when they have one).
//
// Setters return the control so that a design can chain them:
//   form.Add(ControlKind::kLabel, "Label1", 3, 0, 1, 1, 11, "First Name:", 22, frame)
//       .SetAlignment(Alignment::kRight);
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orderkit::forms {

class Form;

inline constexpr int16_t kNoIndex = -1;

enum class ControlKind : uint8_t {
  kLabel,
  kTextBox,
  kCommandButton,
  kOptionButton,
  kCheckBox,
  kFrame,
  kPictureBox,
  kComboBox,  // a drop-down list: the text is one of the entries or empty
  kTimer,
};

enum class Alignment : uint8_t { kLeft = 0, kRight = 1, kCenter = 2 };
enum class BorderStyle : uint8_t { kNone = 0, kSingle = 1, kDouble = 2 };

// The colour range of the 16-colour text palette.
constexpr bool IsColor(int value) { return value >= 0 && value <= 15; }

class Control {
 public:
  // Events. Handlers receive the control, so one handler can serve a whole
  // control array (sender.Index()). A key press handler may replace the key
  // code or set it to 0 to discard the key.
  std::function<void(Control& sender)> on_click;
  std::function<void(Control& sender, int16_t& key)> on_key_press;
  std::function<void(Control& sender)> on_got_focus;
  std::function<void(Control& sender)> on_lost_focus;
  std::function<void(Control& sender)> on_timer;
  // The text of a text box or the selection of a list changed.
  std::function<void(Control& sender)> on_change;

  Control(Form& form, ControlKind kind, std::string_view name, int16_t index);
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ControlKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  int16_t Index() const { return index_; }
  Form& GetForm() const { return form_; }
  // The frame or picture box this control sits in; nullptr for the form.
  Control* Container() const { return container_; }
  // Anything but a frame or picture box of the same form that does not sit
  // inside this control puts the control on the form itself.
  Control& SetContainer(Control* container);
  bool IsContainer() const {
    return kind_ == ControlKind::kFrame || kind_ == ControlKind::kPictureBox;
  }

  // Caption of labels, buttons, option buttons, check boxes and frames; an
  // "&" marks the access key ("&&" is a literal ampersand).
  const std::string& Caption() const { return caption_; }
  Control& SetCaption(std::string_view caption);
  // Text of a text box; for a list, the chosen entry or "". Setting a list's
  // text chooses the entry that equals it, or none.
  const std::string& Text() const;
  Control& SetText(std::string_view text);
  const std::string& Tag() const { return tag_; }
  Control& SetTag(std::string_view tag);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  Control& Move(int left, int top);
  Control& Move(int left, int top, int width, int height);
  Control& SetLeft(int left) { return Move(left, top_); }
  Control& SetTop(int top) { return Move(left_, top); }
  Control& SetWidth(int width) { return Move(left_, top_, width, height_); }
  Control& SetHeight(int height) { return Move(left_, top_, width_, height); }

  int ForeColor() const { return fore_; }
  int BackColor() const { return back_; }
  // A value outside 0 to 15 is not applied (callers that must know test
  // IsColor first).
  Control& SetForeColor(int color);
  Control& SetBackColor(int color);

  bool Visible() const { return visible_; }
  Control& SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  Control& SetEnabled(bool enabled);
  Alignment GetAlignment() const { return alignment_; }
  Control& SetAlignment(Alignment alignment);
  // Text boxes and picture boxes: single (the default) or none. Frames always
  // draw a single line.
  BorderStyle GetBorderStyle() const { return border_; }
  Control& SetBorderStyle(BorderStyle border);

  // Tab order; -1 keeps the control out of it. Only text boxes, buttons,
  // option buttons, check boxes and lists ever take the focus.
  int TabIndex() const { return tab_index_; }
  Control& SetTabIndex(int tab_index);
  // Whether the control can take the focus now: a focusable kind, visible
  // and enabled along with every container.
  bool CanFocus() const;
  // Moves the focus of the form to this control (ignored when it cannot
  // take it), firing lost focus on the old and got focus on the new one.
  void SetFocus();
  bool HasFocus() const;

  // Option button: -1 selected, 0 not; selecting one clears the others of
  // its group (the option buttons of the same container) and fires click.
  // Check box: 0 clear, 1 checked, 2 greyed; a change fires click.
  int16_t Value() const { return value_; }
  Control& SetValue(int16_t value);

  // Command buttons: Enter anywhere on the form presses the default button
  // (unless another button has the focus), Esc the cancel button. Setting
  // one clears the flag on the form's other buttons.
  bool Default() const { return default_; }
  Control& SetDefault(bool is_default);
  bool Cancel() const { return cancel_; }
  Control& SetCancel(bool is_cancel);
  // Presses a button (or clicks any control) as the user would.
  void Click();

  // Text boxes: selection in characters from 0; both are kept inside the
  // text (SelLength 100 on a shorter text selects to its end).
  int SelStart() const { return sel_start_; }
  Control& SetSelStart(int start);
  int SelLength() const { return sel_length_; }
  Control& SetSelLength(int length);
  // 0: no limit; otherwise typing stops at that many characters.
  int MaxLength() const { return max_length_; }
  Control& SetMaxLength(int max_length);

  // Drop-down lists.
  Control& AddItem(std::string_view item);
  void Clear();
  int ListCount() const { return static_cast<int>(items_.size()); }
  const std::string& List(int i) const;
  // -1 when no entry is chosen; a change fires on_change and on_click.
  int ListIndex() const { return list_index_; }
  Control& SetListIndex(int index);
  bool DroppedDown() const;

  // Timers: interval in milliseconds, 0 stops the timer. A timer runs while
  // its form is loaded, enabled and its interval non-zero.
  int Interval() const { return interval_; }
  Control& SetInterval(int interval_ms);

  // The character (lower case) after the "&" of the caption, or 0.
  char AccessKey() const;
  // Whether "&" in the caption marks the access key (the default) or is
  // shown as it is, for labels that show outside text such as modem replies.
  bool UseMnemonic() const { return use_mnemonic_; }
  Control& SetUseMnemonic(bool use);
  // Whether a label's rows break at the last space that fits (the default)
  // or at exactly its width, for text whose every character must show.
  bool WordWrap() const { return word_wrap_; }
  Control& SetWordWrap(bool wrap);

  // --- used by the run time ---
  int scroll() const { return scroll_; }
  void set_scroll(int scroll) { scroll_ = scroll; }
  int64_t next_due_ms() const { return next_due_ms_; }
  void set_next_due_ms(int64_t t) { next_due_ms_ = t; }
  bool in_timer() const { return in_timer_; }
  void set_in_timer(bool b) { in_timer_ = b; }
  // The caret position of a text box (the end of the selection it grows from).
  int caret() const { return caret_; }
  void set_caret(int caret);
  // Replaces the text of a text box from editing, keeping the caret.
  void EditText(std::string text, int caret);

 private:
  void Changed();
  void ClampSelection();

  Form& form_;
  ControlKind kind_;
  std::string name_;
  int16_t index_;
  Control* container_ = nullptr;
  std::string caption_, text_, tag_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  int fore_ = 0, back_ = 7;
  bool visible_ = true, enabled_ = true;
  bool default_ = false, cancel_ = false;
  bool use_mnemonic_ = true;
  bool word_wrap_ = true;
  Alignment alignment_ = Alignment::kLeft;
  BorderStyle border_ = BorderStyle::kSingle;
  int tab_index_ = -1;
  int16_t value_ = 0;
  int sel_start_ = 0, sel_length_ = 0, caret_ = 0, scroll_ = 0, max_length_ = 0;
  std::vector<std::string> items_;
  int list_index_ = -1;
  int interval_ = 0;
  int64_t next_due_ms_ = 0;
  bool in_timer_ = false;
};

}  // namespace orderkit::forms
