// The message boxes on a real terminal: tmux runs formsdemo, the screen is
// read back with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "e2e/tmux_fixture.h"

namespace orderkit::e2e {
namespace {

const std::string kDemo = FORMSDEMO_PATH;

std::string Demo(const std::string& args) { return ShellQuote(kDemo) + " " + args; }

// Row and column of the box's top-left corner: the first ┌ on the screen.
bool FindBox(const std::vector<std::u32string>& screen, int* row, int* col) {
  for (size_t r = 0; r < screen.size(); ++r) {
    int c = TmuxSession::Find(screen[r], U"\u250c");
    if (c >= 0) {
      *row = static_cast<int>(r);
      *col = c;
      return true;
    }
  }
  return false;
}

TEST(TerminalMessageBox, IsDrawnCentredAndEnterAnswersIt) {
  TmuxSession tmux(Demo(ShellQuote("The order was sent.")));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitFor("The order was sent.")) << tmux.ScreenText();
  tmux.WaitQuiet();
  auto screen = tmux.Screen();
  ASSERT_EQ(screen.size(), 25u) << tmux.ScreenText();
  int row = -1, col = -1;
  ASSERT_TRUE(FindBox(screen, &row, &col)) << tmux.ScreenText();
  // 40 by 14 on 80 by 25: column 20, row 6 (5.5 rounds to the even 6).
  EXPECT_EQ(col, 20);
  EXPECT_EQ(row, 6);
  EXPECT_EQ(screen[row][col + 39], U'\u2510') << "top-right corner";
  EXPECT_EQ(screen[row + 13][col], U'\u2514') << "bottom-left corner";
  EXPECT_NE(TmuxSession::Find(screen[row], U" Ostrel Virus Scan "), -1);
  EXPECT_EQ(screen[0][0], U'\u2591') << "the desktop is the light shade";
  EXPECT_EQ(screen[row][col - 1], U'\u2591');
  // The text is centred in the box and the OK button under it.
  int text_col = TmuxSession::Find(screen[row + 3], U"The order was sent.");
  EXPECT_EQ(text_col, 21 + (38 - 19) / 2) << tmux.ScreenText();
  EXPECT_NE(TmuxSession::Find(screen[row + 10], U"OK"), -1) << tmux.ScreenText();

  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
  EXPECT_NE(tmux.ScreenText().find("result=-1"), std::string::npos) << tmux.ScreenText();
}

TEST(TerminalMessageBox, EscLeavesAYesNoBoxUpAndTheSecondButtonAnswersNo) {
  TmuxSession tmux(Demo("--two --align 0 " + ShellQuote("Are you sure you want to cancel?")));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitFor("Are you sure")) << tmux.ScreenText();
  tmux.SendKeys("Escape");
  tmux.WaitQuiet();
  EXPECT_NE(tmux.ScreenText().find("Are you sure"), std::string::npos)
      << "Esc does not close a box without a cancel button";
  tmux.SendKeys("Tab");
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
  EXPECT_NE(tmux.ScreenText().find("result=0"), std::string::npos) << tmux.ScreenText();
}

TEST(TerminalMessageBox, AMouseClickOnTheSecondButtonAnswersNo) {
  TmuxSession tmux(Demo("--two " + ShellQuote("Click No")));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitFor("Click No")) << tmux.ScreenText();
  tmux.WaitQuiet();
  auto screen = tmux.Screen();
  int row = -1, col = -1;
  // The button row is the one with both captions.
  for (size_t r = 0; r < screen.size() && col < 0; ++r) {
    if (TmuxSession::Find(screen[r], U"Yes") < 0) continue;
    col = TmuxSession::Find(screen[r], U"No");
    row = static_cast<int>(r);
  }
  ASSERT_GE(col, 0) << tmux.ScreenText();
  tmux.Click(row, col);
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
  EXPECT_NE(tmux.ScreenText().find("result=0"), std::string::npos) << tmux.ScreenText();
}

TEST(TerminalMessageBox, RetryPrintQuitIsPlacedTruncatedAndEscQuits) {
  TmuxSession tmux(Demo("--ask " + ShellQuote("No modem was found.")));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitFor("Quit")) << tmux.ScreenText();
  tmux.WaitQuiet();
  auto screen = tmux.Screen();
  int row = -1, col = -1;
  ASSERT_TRUE(FindBox(screen, &row, &col)) << tmux.ScreenText();
  EXPECT_EQ(col, 11);  // (80 - 57) div 2
  EXPECT_EQ(row, 4);   // (25 - 17) div 2
  tmux.SendKeys("Escape");
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
  EXPECT_NE(tmux.ScreenText().find("result=2"), std::string::npos) << tmux.ScreenText();
}

TEST(TerminalMessageBox, SigtermRestoresTheTerminal) {
  std::string pid_file = "/tmp/formsdemo-" + std::to_string(getpid()) + ".pid";
  TmuxSession tmux(Demo("--pid-file " + pid_file + " " + ShellQuote("Waiting")) +
                   "; stty -a | tr ' ' '\\n' | grep -x -e echo -e icanon -e -echo -e -icanon");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitFor("Waiting")) << tmux.ScreenText();
  int pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(tmux.WaitFor("__EXIT__")) << tmux.ScreenText();
  std::string text = tmux.ScreenText();
  EXPECT_EQ(text.find("Waiting"), std::string::npos) << "the box is gone: " << text;
  EXPECT_NE(text.find("\necho\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nicanon\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("-echo"), std::string::npos) << text;
  std::remove(pid_file.c_str());
}

// The escape sequences tmux shows right before the first `letter` of the
// row whose plain text holds `text`.
std::string SgrBefore(const TmuxSession& tmux, const std::u32string& text, char letter) {
  auto plain = tmux.Screen();
  std::string screen = tmux.ScreenWithAttributes();
  size_t line = 0;
  for (size_t r = 0; r < plain.size(); ++r) {
    if (TmuxSession::Find(plain[r], text) >= 0) break;
    line = screen.find('\n', line);
    if (line == std::string::npos) return "";
    ++line;
  }
  std::string row = screen.substr(line, screen.find('\n', line) - line);
  size_t pos = row.find(letter);
  std::string sgr;
  while (pos != std::string::npos && pos > 0 && row[pos - 1] == 'm') {
    size_t esc = row.rfind('\033', pos - 1);
    if (esc == std::string::npos) break;
    sgr = row.substr(esc, pos - esc) + sgr;
    pos = esc;
  }
  return sgr;
}

TEST(TerminalColours, SixteenColoursOrBoldWhereTheTerminalHasEight) {
  {
    TmuxSession tmux(Demo("--two " + ShellQuote("Colours")));
    ASSERT_TRUE(tmux.WaitFor("Colours")) << tmux.ScreenText();
    tmux.WaitQuiet();
    std::string screen = tmux.ScreenWithAttributes();
    // The access key of "&Yes" in the hotkey colour, bright white.
    EXPECT_NE(SgrBefore(tmux, U"es\u25c4", 'Y').find("\033[97m"), std::string::npos) << screen;
    // The box in black on light grey.
    EXPECT_NE(screen.find("\033[30m\033[47m"), std::string::npos) << screen;
  }
  {
    TmuxSession tmux("TERM=screen " + Demo("--two " + ShellQuote("Colours")));
    ASSERT_TRUE(tmux.WaitFor("Colours")) << tmux.ScreenText();
    tmux.WaitQuiet();
    std::string screen = tmux.ScreenWithAttributes();
    std::string sgr = SgrBefore(tmux, U"es\u25c4", 'Y');
    EXPECT_NE(sgr.find("\033[1m"), std::string::npos) << sgr;
    EXPECT_NE(sgr.find("\033[37m"), std::string::npos) << sgr;
    EXPECT_EQ(screen.find("\033[97m"), std::string::npos) << "only 8 colours here";
  }
}

TEST(TerminalLocale, WithoutUtf8FramesUseTheTerminalsLineDrawingSet) {
  TmuxSession tmux("LANG=C LC_ALL=C " + Demo(ShellQuote("Plain locale")));
  ASSERT_TRUE(tmux.WaitFor("Plain locale")) << tmux.ScreenText();
  tmux.WaitQuiet();
  std::string text = tmux.ScreenText();
  for (unsigned char c : text) {
    ASSERT_LT(c, 0x80) << "no bytes of another character set reach the terminal:\n" << text;
  }
  auto screen = tmux.Screen();
  ASSERT_GT(screen.size(), 6u);
  // tmux shows the line-drawing set by its letters: l is the top-left
  // corner, q the line, a the checkerboard of the desktop.
  EXPECT_EQ(screen[6][20], U'l') << text;
  EXPECT_EQ(screen[6][21], U'q') << text;
  EXPECT_EQ(screen[0][0], U'a') << text;
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
}

TEST(TerminalSize, ASmallTerminalGetsAMessageAndTheBoxReturnsWhenItGrows) {
  TmuxSession tmux(Demo(ShellQuote("Resize me")));
  ASSERT_TRUE(tmux.WaitFor("Resize me")) << tmux.ScreenText();
  tmux.Resize(70, 20);
  ASSERT_TRUE(tmux.WaitFor("at least 80 x 25")) << tmux.ScreenText();
  EXPECT_EQ(tmux.ScreenText().find("Resize me"), std::string::npos) << tmux.ScreenText();
  tmux.SendKeys("Enter");  // not taken while the form cannot be seen
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitFor("Resize me")) << tmux.ScreenText();
  tmux.WaitQuiet();
  auto screen = tmux.Screen();
  int row = -1, col = -1;
  ASSERT_TRUE(FindBox(screen, &row, &col)) << tmux.ScreenText();
  EXPECT_EQ(col, 20);
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
}

TEST(TerminalTimer, TheWaitWindowsTimerRunsUnderAModalBox) {
  TmuxSession tmux(Demo("--timer " + ShellQuote("Box on top")));
  ASSERT_TRUE(tmux.WaitFor("Box on top")) << tmux.ScreenText();
  // The light is screen row 3 of the window behind the box: black, then
  // light red (colour 12, bright red in the terminal), and back.
  bool lit = false, dark = false;
  for (int i = 0; i < 200 && !(lit && dark); ++i) {
    std::string screen = tmux.ScreenWithAttributes();
    size_t row = 0;
    for (int r = 0; r < 3 && row != std::string::npos; ++r) row = screen.find('\n', row) + 1;
    std::string line = screen.substr(row, screen.find('\n', row) - row);
    lit = lit || line.find("\033[101m    ") != std::string::npos;
    dark = dark || line.find("\033[40m    ") != std::string::npos;
  }
  EXPECT_TRUE(lit);
  EXPECT_TRUE(dark);
  EXPECT_NE(tmux.ScreenText().find("Box on top"), std::string::npos) << "the box stayed up";
  tmux.SendKeys("Enter");
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
}

TEST(TerminalKeys, TerminalSequencesReachTheFormsAsTheirCodes) {
  TmuxSession tmux(Demo("--keys"));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitFor("Cancel")) << tmux.ScreenText();
  // Backspace (the terminal sends 127), Delete (an escape sequence) and
  // Ctrl+H all arrive as the codes the forms expect: 8, 127, 8.
  for (const char* key : {"a", "b", "c", "BSpace", "Left", "DC", "C-h", "x", "Enter"}) {
    tmux.SendKeys(key);
  }
  tmux.SendKeys("Tab");
  tmux.SendKeys("M-Down");  // Alt+Down opens the list
  ASSERT_TRUE(tmux.WaitFor("MasterCard")) << tmux.ScreenText();
  tmux.SendKeys("Down");
  tmux.SendKeys("Down");
  tmux.SendKeys("Enter");
  tmux.SendKeys("M-s");  // Alt+S presses &Save
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.ScreenText();
  std::string text = tmux.ScreenText();
  EXPECT_NE(text.find("keys=97,98,99,8,127,8,120,13\n"), std::string::npos) << text;
  EXPECT_NE(text.find("text=x\n"), std::string::npos) << text;
  EXPECT_NE(text.find("list=Visa\n"), std::string::npos) << text;
  EXPECT_NE(text.find("closed=save\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace orderkit::e2e
