#include "forms/runtime/terminal_screen.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "forms/runtime/cell_look.h"
#include "forms/runtime/cp437.h"
#include "platform/cleanup.h"

namespace orderkit::forms {
namespace {

// What the last cleanup needs to put the terminal back, prepared while the
// terminal is opened: it may run in a signal handler, so it only calls
// write() and tcsetattr().
struct RestoreState {
  std::atomic<bool> active{false};
  struct termios saved {};
  char sequence[256] = {};
  size_t length = 0;
};
RestoreState g_restore;
static_assert(std::atomic<bool>::is_always_lock_free);

void AppendCap(const char* cap) {
  char* s = tigetstr(const_cast<char*>(cap));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  size_t n = std::strlen(s);
  if (g_restore.length + n >= sizeof g_restore.sequence) return;
  std::memcpy(g_restore.sequence + g_restore.length, s, n);
  g_restore.length += n;
}

void AppendRaw(const char* s) {
  size_t n = std::strlen(s);
  if (g_restore.length + n >= sizeof g_restore.sequence) return;
  std::memcpy(g_restore.sequence + g_restore.length, s, n);
  g_restore.length += n;
}

// The terminal's step of the last cleanup, for the ends that do not get to
// RestoreTerminal.
void RestoreNow() {
  if (!g_restore.active.exchange(false)) return;
  ssize_t n = write(STDOUT_FILENO, g_restore.sequence, g_restore.length);
  (void)n;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_restore.saved);
}

chtype AcsFor(uint8_t code) {
  switch (code) {
    case 196:
    case 205:
      return ACS_HLINE;
    case 179:
    case 186:
      return ACS_VLINE;
    case 218:
    case 201:
    case 213:
    case 214:
      return ACS_ULCORNER;
    case 191:
    case 187:
    case 183:
    case 184:
      return ACS_URCORNER;
    case 192:
    case 200:
    case 211:
    case 212:
      return ACS_LLCORNER;
    case 217:
    case 188:
    case 189:
    case 190:
      return ACS_LRCORNER;
    case 195:
    case 204:
    case 198:
    case 199:
      return ACS_LTEE;
    case 180:
    case 185:
    case 181:
    case 182:
      return ACS_RTEE;
    case 194:
    case 203:
    case 209:
    case 210:
      return ACS_TTEE;
    case 193:
    case 202:
    case 207:
    case 208:
      return ACS_BTEE;
    case 197:
    case 206:
    case 215:
    case 216:
      return ACS_PLUS;
    case 176:
    case 177:
    case 178:
      return ACS_CKBOARD;
    case 219:
    case 220:
    case 223:
    case 221:
    case 222:
      return ACS_BLOCK;
    case 25:
      return ACS_DARROW;
    case 24:
      return ACS_UARROW;
    case 16:
      return ACS_RARROW;
    case 17:
      return ACS_LARROW;
    case 7:
      return ACS_BULLET;
    default:
      return 0;
  }
}

int UnicodeToCp437(wint_t wc) {
  if (wc < 128) return static_cast<int>(wc);
  for (int code = 128; code < 256; ++code) {
    if (Cp437ToUnicode(static_cast<uint8_t>(code)) == static_cast<char32_t>(wc)) return code;
  }
  return -1;
}

class TerminalScreen final : public Screen {
 public:
  TerminalScreen(SCREEN* screen, bool utf8) : screen_(screen), utf8_(utf8) {
    SetupColors();
    alt_down_ = KeyCodeFor("kDN3", "\033[1;3B", KEY_MAX + 1);
    alt_up_ = KeyCodeFor("kUP3", "\033[1;3A", KEY_MAX + 2);
    mouse_ = EnableMouse();
    last_.Resize(COLS, LINES);
  }
  ~TerminalScreen() override {
    RestoreTerminal();
    delscreen(screen_);
  }

  int Columns() const override { return COLS; }
  int Rows() const override { return LINES; }

  void Present(const CellBuffer& frame, const Caret& caret) override {
    // Once the terminal is given back, drawing would take it over again.
    if (!g_restore.active) return;
    if (last_.columns() != frame.columns() || last_.rows() != frame.rows()) {
      last_.Resize(frame.columns(), frame.rows());
      invalid_ = true;
    }
    if (invalid_) clearok(curscr, TRUE);
    for (int r = 0; r < frame.rows() && r < LINES; ++r) {
      for (int c = 0; c < frame.columns() && c < COLS; ++c) {
        const Cell& cell = frame.at(r, c);
        if (!invalid_ && last_.at(r, c) == cell) continue;
        last_.at(r, c) = cell;
        Draw(r, c, cell);
      }
    }
    invalid_ = false;
    if (caret.visible != caret_shown_) {
      curs_set(caret.visible ? 1 : 0);
      caret_shown_ = caret.visible;
    }
    if (caret.visible) move(caret.row, caret.col);
    refresh();
  }

  void Invalidate() override { invalid_ = true; }
  int InputFd() const override { return STDIN_FILENO; }

  bool ReadInput(InputEvent& event) override {
    event = InputEvent{};
    if (!g_restore.active) return false;
    if (has_pending_) {
      has_pending_ = false;
      return Translate(pending_rc_, pending_, event);
    }
    for (;;) {
      wint_t wc = 0;
      errno = 0;
      int rc = wget_wch(stdscr, &wc);
      if (rc == ERR) {
        // The terminal is gone (hung up, or left to a session of its own).
        if (errno == EIO) input_ended_ = true;
        return false;
      }
      if (Translate(rc, wc, event)) return true;
    }
  }
  bool InputEnded() const override { return input_ended_; }

  void Beep() override { beep(); }
  bool MouseSupported() const override { return mouse_; }
  bool EnableMouse() override {
    // Switching off first makes the terminal get the enabling sequence again.
    mousemask(0, nullptr);
    mmask_t got = mousemask(BUTTON1_PRESSED | BUTTON1_CLICKED | BUTTON1_RELEASED, nullptr);
    mouseinterval(0);
    return got != 0 && has_mouse();
  }

 private:
  // The key code ncurses gives a sequence: the terminal's own definition of
  // capability `name`, else the xterm sequence, bound to `spare` if unbound.
  static int KeyCodeFor(const char* name, const char* fallback, int spare) {
    const char* seq = tigetstr(const_cast<char*>(name));
    if (seq == nullptr || seq == reinterpret_cast<char*>(-1)) seq = fallback;
    int code = key_defined(seq);
    if (code > 0) return code;
    if (define_key(seq, spare) == OK) return spare;
    return 0;
  }

  // Colour as the terminal has it, unless the user asked for none
  // (NO_COLOR): then the monochrome scheme, as on a terminal without colour.
  void SetupColors() {
    const bool no_color = NoColorRequested(std::getenv("NO_COLOR"));
    const bool color = has_colors() && !no_color;
    if (color) start_color();
    looks_ = ChooseLooks(color ? COLORS : 0, color ? COLOR_PAIRS : 0, no_color,
                         (termattrs() & A_UNDERLINE) != 0, (termattrs() & A_DIM) != 0);
    if (looks_.colors != 0) assume_default_colors(AnsiColor(7), AnsiColor(0));
  }

  void Attributes(const Cell& cell, attr_t* attr, short* pair) {
    const CellLook look = LookOf(cell, looks_);
    if (look.pair != 0 && !pair_ready_[look.pair]) {
      init_pair(look.pair, static_cast<short>(look.pair_fore), static_cast<short>(look.pair_back));
    }
    pair_ready_[look.pair] = true;
    *pair = look.pair;
    *attr = A_NORMAL;
    if (look.reverse) *attr |= A_REVERSE;
    if (look.bold) *attr |= A_BOLD;
    if (look.dim) *attr |= A_DIM;
    if (look.underline) *attr |= A_UNDERLINE;
  }

  void Draw(int r, int c, const Cell& cell) {
    attr_t attr;
    short pair;
    Attributes(cell, &attr, &pair);
    if (utf8_) {
      wchar_t wc[2] = {static_cast<wchar_t>(cell.ch == 0 ? U' ' : Cp437ToUnicode(cell.ch)), 0};
      cchar_t cc;
      setcchar(&cc, wc, attr, pair, nullptr);
      mvadd_wch(r, c, &cc);
      return;
    }
    chtype ch = AcsFor(cell.ch);
    if (ch == 0) ch = static_cast<unsigned char>(Cp437ToAscii(cell.ch));
    mvaddch(r, c, ch | attr | COLOR_PAIR(pair));
  }

  bool Translate(int rc, wint_t wc, InputEvent& event) {
    event.kind = InputKind::kKey;
    if (rc == KEY_CODE_YES) {
      int code = static_cast<int>(wc);
      if (code == KEY_RESIZE) {
        event.kind = InputKind::kResize;
        event.col = COLS;
        event.row = LINES;
        invalid_ = true;
        return true;
      }
      if (code == KEY_MOUSE) {
        MEVENT m;
        if (getmouse(&m) != OK) return false;
        if (!(m.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED))) return false;
        event.kind = InputKind::kClick;
        event.row = m.y;
        event.col = m.x;
        return true;
      }
      if (alt_down_ > 0 && code == alt_down_) return event.key = kKeyAltDown, true;
      if (alt_up_ > 0 && code == alt_up_) return event.key = kKeyAltUp, true;
      if (code >= KEY_F(1) && code <= KEY_F(12)) {
        event.key = kKeyF1 + (code - KEY_F(1));
        return true;
      }
      switch (code) {
        case KEY_UP:
          event.key = kKeyUp;
          return true;
        case KEY_DOWN:
          event.key = kKeyDown;
          return true;
        case KEY_LEFT:
          event.key = kKeyLeft;
          return true;
        case KEY_RIGHT:
          event.key = kKeyRight;
          return true;
        case KEY_HOME:
          event.key = kKeyHome;
          return true;
        case KEY_END:
          event.key = kKeyEnd;
          return true;
        case KEY_PPAGE:
          event.key = kKeyPageUp;
          return true;
        case KEY_NPAGE:
          event.key = kKeyPageDown;
          return true;
        case KEY_IC:
          event.key = kKeyInsert;
          return true;
        case KEY_DC:
          event.key = kKeyDelete;
          return true;
        case KEY_BACKSPACE:
          event.key = kKeyBackspace;
          return true;
        case KEY_ENTER:
          event.key = kKeyEnter;
          return true;
        case KEY_BTAB:
          event.key = kKeyBackTab;
          return true;
        default:
          return false;
      }
    }
    switch (wc) {
      case 8:
      case 127:
        event.key = kKeyBackspace;
        return true;
      case 10:
      case 13:
        event.key = kKeyEnter;
        return true;
      case 27: {
        // Esc followed at once by a character is how terminals send Alt.
        wint_t next = 0;
        int rc2 = wget_wch(stdscr, &next);
        if (rc2 == OK && next > 32 && next < 127) {
          event.key = kAlt | std::tolower(static_cast<int>(next));
          return true;
        }
        if (rc2 != ERR) {
          has_pending_ = true;
          pending_rc_ = rc2;
          pending_ = next;
        }
        event.key = kKeyEsc;
        return true;
      }
      default:
        break;
    }
    int code = UnicodeToCp437(wc);
    if (code < 0) return false;
    event.key = code;
    return true;
  }

  SCREEN* screen_;
  bool utf8_;
  TerminalLooks looks_;
  bool pair_ready_[256] = {};
  bool mouse_ = false;
  bool invalid_ = true;
  bool caret_shown_ = false;
  int alt_down_ = 0, alt_up_ = 0;
  bool has_pending_ = false;
  bool input_ended_ = false;
  int pending_rc_ = 0;
  wint_t pending_ = 0;
  CellBuffer last_;
};

// EMFILE or ENFILE when no descriptor is left to open a file with, else 0.
int DescriptorShortage() {
  const int probe = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (probe >= 0) {
    close(probe);
    return 0;
  }
  return errno == EMFILE || errno == ENFILE ? errno : 0;
}

std::string NoDescriptionReason(int err) {
  return std::string("the terminal's description cannot be read: ") + std::strerror(err);
}

// Why newterm found no terminal description: the usual reason is an
// unknown TERM, but with no descriptor left the description cannot even be
// opened, and sending the user to check TERM would mislead.
std::string NoTerminalReason(int newterm_error) {
  const int err =
      newterm_error == EMFILE || newterm_error == ENFILE ? newterm_error : DescriptorShortage();
  if (err != 0) return NoDescriptionReason(err);
  return "the terminal type is unknown (check TERM)";
}

}  // namespace

void RestoreTerminal() {
  if (!g_restore.active.exchange(false)) return;
  endwin();
}

platform::OutcomeOf<std::unique_ptr<Screen>> OpenTerminalScreen() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    return platform::Outcome::Failed(ENOTTY, "standard input and output are not a terminal");
  // Only the character type: number formatting stays in the C locale.
  std::setlocale(LC_CTYPE, "");
  bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  tcgetattr(STDIN_FILENO, &g_restore.saved);
  // Told before newterm, which cannot open the description then and keeps
  // what it had allocated for the screen.
  if (const int shortage = DescriptorShortage(); shortage != 0)
    return platform::Outcome::Failed(shortage, NoDescriptionReason(shortage));
  errno = 0;
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    const int err = errno;
    return platform::Outcome::Failed(err, NoTerminalReason(err));
  }
  set_term(screen);
  // Without cursor addressing (TERM=dumb, say) every screen would scroll
  // past and only its last line would stay: no form could be used.
  const char* cup = tigetstr(const_cast<char*>("cup"));
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
    endwin();
    delscreen(screen);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_restore.saved);
    const char* term = std::getenv("TERM");
    return platform::Outcome::Failed(
        ENOTSUP, std::string("the terminal cannot move its cursor (TERM=") + (term ? term : "") +
                     "); a full-screen terminal is needed");
  }
  // A lone Esc is told from the start of a key sequence this quickly.
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(25);
  // Raw keys: Ctrl+C, Ctrl+Z and Ctrl+\ reach the forms as keys instead of
  // stopping the program in the middle of a form.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  // Output is never cut short to look for typed keys: the loop reads them.
  typeahead(-1);
  curs_set(0);

  g_restore.length = 0;
  AppendRaw("\033[?1000l\033[?1002l\033[?1006l");
  AppendCap("sgr0");
  AppendCap("cnorm");
  AppendCap("rmkx");
  AppendCap("rmcup");
  g_restore.active = true;
  platform::AddCleanupStep(RestoreNow);
  return {platform::Outcome{}, std::make_unique<TerminalScreen>(screen, utf8)};
}

}  // namespace orderkit::forms
