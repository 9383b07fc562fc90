// formsdemo: shows a message box on the terminal and prints the answer.
//
//   formsdemo [--two] [--align N] [--title T] [--first C] [--second C]
//             [--ask | --plain] [--three-d] [--pid-file F] TEXT
//
// "|" in TEXT separates lines. --ask shows Retry/Print/Quit, --plain the run
// time's own box. The answer is printed as "result=N" after the terminal is
// restored.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "forms/colors.h"
#include "forms/message_box.h"
#include "forms/runtime/runtime.h"
#include "forms/runtime/terminal_screen.h"
#include "platform/clock.h"

namespace {

int Usage() {
  std::fputs(
      "usage: formsdemo [--two] [--align N] [--title T] [--first C] [--second C]\n"
      "                 [--ask | --plain] [--three-d] [--pid-file F] TEXT\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orderkit;
  std::string text, title, first, second, pid_file;
  int16_t two = 0, align = 2;
  bool ask = false, plain = false, three_d = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--two") {
      two = -1;
    } else if (a == "--ask") {
      ask = true;
    } else if (a == "--plain") {
      plain = true;
    } else if (a == "--three-d") {
      three_d = true;
    } else if (a == "--align" && (v = value())) {
      align = static_cast<int16_t>(std::atoi(v));
    } else if (a == "--title" && (v = value())) {
      title = v;
    } else if (a == "--first" && (v = value())) {
      first = v;
    } else if (a == "--second" && (v = value())) {
      second = v;
    } else if (a == "--pid-file" && (v = value())) {
      pid_file = v;
    } else if (!a.empty() && a[0] != '-') {
      text = a;
    } else {
      return Usage();
    }
  }
  for (char& c : text) {
    if (c == '|') c = '\r';
  }
  if (!pid_file.empty()) {
    if (FILE* f = std::fopen(pid_file.c_str(), "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
  }

  std::string error;
  auto screen = forms::OpenTerminalScreen(&error);
  if (!screen) {
    std::fprintf(stderr, "formsdemo: %s\n", error.c_str());
    return 1;
  }
  platform::SystemClock clock;
  int result = 0;
  {
    forms::Runtime rt(std::move(screen), clock);
    forms::ScreenSettings settings;
    settings.three_d = three_d ? 1 : 0;
    rt.SetScreenSettings(settings);
    rt.ClearScreen();
    if (ask) {
      result = forms::AskRetryPrintQuit(text);
    } else if (plain) {
      rt.MsgBox(text);
    } else {
      result = forms::MessageBox(text, first, second, title, align, two);
    }
  }
  forms::RestoreTerminal();
  std::printf("result=%d\n", result);
  return 0;
}
