#include "e2e/tmux_fixture.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "support/wait_until.h"

namespace orderkit::e2e {
namespace {

std::string Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::u32string FromUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 7);
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    out.push_back(cp);
  }
  return out;
}

std::string ToUtf8(const std::u32string& s) {
  std::string out;
  for (char32_t cp : s) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

TmuxSession::TmuxSession(const std::string& command, int columns, int rows,
                         const std::string& directory) {
  static int counter = 0;
  std::string id = std::to_string(getpid()) + "-" + std::to_string(++counter);
  socket_ = "orderkit-e2e-" + id;
  config_ = "/tmp/orderkit-e2e-" + id + ".conf";
  {
    std::ofstream conf(config_);
    conf << "set -g default-terminal tmux-256color\n"
            "set -g remain-on-exit on\n"
            "set -g history-limit 0\n";
  }
  std::string inner = "cd " + ShellQuote(directory) + " && LANG=C.UTF-8 LC_ALL=C.UTF-8 " + command +
                      "; echo __EXIT__$?; exec sleep 600";
  std::string cmd = "LANG=C.UTF-8 LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " -f " + config_ +
                    " new-session -d -s main -x " + std::to_string(columns) + " -y " +
                    std::to_string(rows) + " " + ShellQuote(inner) + " 2>&1; echo rc=$?";
  std::string out = Run(cmd);
  started_ = out.find("rc=0") != std::string::npos;
}

TmuxSession::~TmuxSession() {
  Run("tmux -L " + socket_ + " kill-server 2>/dev/null");
  std::remove(config_.c_str());
}

std::string TmuxSession::Tmux(const std::string& args) const {
  return Run("LANG=C.UTF-8 LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " " + args + " 2>/dev/null");
}

std::vector<std::u32string> TmuxSession::Screen() const {
  std::string text = Tmux("capture-pane -p -t main");
  std::vector<std::u32string> rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    rows.push_back(FromUtf8(text.substr(start, end - start)));
    start = end + 1;
  }
  return rows;
}

std::string TmuxSession::ScreenText() const { return Tmux("capture-pane -p -t main"); }

std::string TmuxSession::ScreenWithAttributes() const { return Tmux("capture-pane -p -e -t main"); }

bool TmuxSession::WaitFor(const std::string& text, int timeout_ms) const {
  return testing::WaitUntil([&] { return ScreenText().find(text) != std::string::npos; },
                            timeout_ms, 50);
}

void TmuxSession::WaitQuiet(int quiet_ms, int timeout_ms) const {
  int64_t until = NowMs() + timeout_ms;
  std::string last = ScreenText();
  int64_t stable_since = NowMs();
  while (NowMs() < until) {
    Sleep(50);
    std::string now = ScreenText();
    if (now != last) {
      last = now;
      stable_since = NowMs();
    } else if (NowMs() - stable_since >= quiet_ms) {
      return;
    }
  }
}

void TmuxSession::SendKeys(const std::string& keys) const { Tmux("send-keys -t main " + keys); }

void TmuxSession::SendLiteral(const std::string& bytes) const {
  Tmux("send-keys -t main -l " + ShellQuote(bytes));
}

void TmuxSession::Click(int row, int col) const {
  // X10 mouse reports: ESC [ M, then button, column and row, each plus 32
  // and counted from 1; a press, then a release (button 3).
  auto report = [&](int button) {
    return std::string("\033[M") + static_cast<char>(32 + button) + static_cast<char>(33 + col) +
           static_cast<char>(33 + row);
  };
  SendLiteral(report(0) + report(3));
}

void TmuxSession::Resize(int columns, int rows) const {
  Tmux("resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

int TmuxSession::WaitForExit(int timeout_ms) const {
  if (!WaitFor("__EXIT__", timeout_ms)) return -1;
  std::string text = ScreenText();
  size_t at = text.find("__EXIT__");
  return std::atoi(text.c_str() + at + 8);
}

TmuxSession::Cursor TmuxSession::CursorNow() const {
  const std::string out = Tmux("display -p -t main '#{cursor_x},#{cursor_y},#{cursor_flag}'");
  Cursor c;
  int x = -1, y = -1, flag = 0;
  if (std::sscanf(out.c_str(), "%d,%d,%d", &x, &y, &flag) == 3) c = Cursor{y, x, flag != 0};
  return c;
}

bool TmuxSession::WaitForCursor(int row, int col, int timeout_ms) const {
  return testing::WaitUntil(
      [&] {
        const Cursor c = CursorNow();
        return c.row == row && c.col == col;
      },
      timeout_ms, 25);
}

void TmuxSession::Close() const { Tmux("kill-session -t main"); }

int TmuxSession::Find(const std::u32string& row, const std::u32string& text) {
  size_t at = row.find(text);
  return at == std::u32string::npos ? -1 : static_cast<int>(at);
}

}  // namespace orderkit::e2e
