#pragma once
// Key codes and input events as the forms see them. Character keys carry
// their code in the PC character set (0 to 255): Backspace is 8 whatever the
// terminal sends, Tab 9, Enter 13, Esc 27, the Delete key 127. Other keys
// have codes above 255; Alt plus a character is kAlt | character.
#include <cstdint>
#include <functional>

namespace orderkit::forms {

enum Key : int32_t {
  kKeyCtrlC = 3,  // a key like any other: the terminal is in raw mode
  kKeyBackspace = 8,
  kKeyTab = 9,
  kKeyEnter = 13,
  kKeyEsc = 27,
  kKeySpace = 32,
  kKeyDelete = 127,

  kKeyUp = 0x101,
  kKeyDown,
  kKeyLeft,
  kKeyRight,
  kKeyHome,
  kKeyEnd,
  kKeyPageUp,
  kKeyPageDown,
  kKeyInsert,
  kKeyBackTab,  // Shift+Tab
  kKeyAltUp,
  kKeyAltDown,
  kKeyF1 = 0x141,  // kKeyF1 + n - 1 is Fn, up to F12
  kKeyF4 = kKeyF1 + 3,
  kKeyF12 = kKeyF1 + 11,

  kAlt = 0x10000,  // or-ed with a character code: Alt+letter
};

constexpr int32_t AltKey(char c) { return kAlt | static_cast<unsigned char>(c); }
constexpr bool IsCharKey(int32_t key) { return key >= 0 && key <= 255; }
constexpr bool IsAltKey(int32_t key) { return (key & kAlt) != 0 && (key & 0xff00) == 0; }

enum class InputKind : uint8_t {
  kKey,     // key holds the code
  kClick,   // a left-button press at row, col (screen cells)
  kResize,  // the screen changed size; the backend reports the new size
  kCall,    // in-memory backend only: call() runs as if it were an event
};

struct InputEvent {
  InputKind kind = InputKind::kKey;
  int32_t key = 0;
  int row = 0, col = 0;
  std::function<void()> call;
};

}  // namespace orderkit::forms
