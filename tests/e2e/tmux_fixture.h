#pragma once
// Runs a program in a detached tmux session of a fixed size, on a server of
// its own, and reads the screen back as tmux sees it. After the program
// ends the pane stays, showing what it printed and its exit status.
#include <string>
#include <vector>

namespace orderkit::e2e {

class TmuxSession {
 public:
  // `command` runs under /bin/sh in `directory`, in a UTF-8 locale with
  // TERM=tmux-256color. The line "__EXIT__<status>" follows its output.
  TmuxSession(const std::string& command, int columns = 80, int rows = 25,
              const std::string& directory = ".");
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  // The screen, one string per row, as UTF-32 so that columns are cells.
  std::vector<std::u32string> Screen() const;
  // The screen with its colours and attributes as escape sequences.
  std::string ScreenWithAttributes() const;
  // The screen as UTF-8 text for failure messages.
  std::string ScreenText() const;
  // Polls the screen until `text` (UTF-8) appears; false after timeout_ms.
  bool WaitFor(const std::string& text, int timeout_ms = 10000) const;
  // Polls until the screen stops changing for `quiet_ms`.
  void WaitQuiet(int quiet_ms = 300, int timeout_ms = 5000) const;
  // tmux key names: "Enter", "Escape", "Tab", "BTab", "M-n", or literal text.
  void SendKeys(const std::string& keys) const;
  // Bytes typed as they are (escape sequences included).
  void SendLiteral(const std::string& bytes) const;
  // A left click at a cell, as a terminal with mouse reporting sends it.
  void Click(int row, int col) const;
  // Makes the window that size; the program sees a resize.
  void Resize(int columns, int rows) const;
  // The exit status once "__EXIT__" is shown, or -1 on time-out.
  int WaitForExit(int timeout_ms = 10000) const;
  // Where the terminal's cursor stands (cells from 0) and whether it shows.
  struct Cursor {
    int row = -1, col = -1;
    bool visible = false;
  };
  Cursor CursorNow() const;
  // Polls until the cursor stands at row, col; false after timeout_ms.
  bool WaitForCursor(int row, int col, int timeout_ms = 5000) const;

  // Closes the window as a user does: the session goes, and with it the
  // terminal of everything running in it.
  void Close() const;

  // The cell column of `text` in `row`, or -1.
  static int Find(const std::u32string& row, const std::u32string& text);

 private:
  std::string Tmux(const std::string& args) const;
  std::string socket_, config_;
  bool started_ = false;
};

std::u32string FromUtf8(const std::string& s);
std::string ToUtf8(const std::u32string& s);
// Single-quotes a word for /bin/sh.
std::string ShellQuote(const std::string& s);

}  // namespace orderkit::e2e
