// formsdemo: shows a message box on the terminal and prints the answer.
//
//   formsdemo [--two] [--align N] [--title T] [--first C] [--second C]
//             [--ask | --plain | --keys] [--three-d] [--timer]
//             [--pid-file F] TEXT
//
// "|" in TEXT separates lines. --ask shows Retry/Print/Quit, --plain the run
// time's own box. The answer is printed as "result=N" after the terminal is
// restored. --keys shows a small form with a text box, a list and two
// buttons and prints the key codes the text box saw, its text, the list's
// text and the button that closed the form. --timer first shows a window
// whose light blinks on a 55 ms timer, under the box.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "forms/colors.h"
#include "forms/dialogs.h"
#include "forms/runtime/runtime.h"
#include "forms/runtime/terminal_screen.h"
#include "platform/clock.h"
#include "platform/speaker.h"
#include "platform/termination.h"

namespace {

// The key form: what typing in a real terminal delivers to the handlers.
std::string KeysForm() {
  using namespace orderkit::forms;
  Form f("Keys");
  std::string codes, closed;
  f.design = [&](Form& d) {
    d.Move(10, 5, 60, 12);
    d.SetCaption("Keys");
    d.Add(ControlKind::kLabel, "Label1", 0, 1, 2, 1, 8, "&Text:");
    Control& box = d.Add(ControlKind::kTextBox, "Text1", 0, 1, 11, 1, 20, "", 0);
    box.SetBorderStyle(BorderStyle::kNone);
    Control& list = d.Add(ControlKind::kComboBox, "Combo1", 0, 3, 11, 1, 24, "", 1);
    for (const char* card : {"American Express", "MasterCard", "Visa"}) list.AddItem(card);
    Control& save = d.Add(ControlKind::kCommandButton, "Command1", 0, 6, 10, 3, 12, "&Save", 2);
    Control& cancel = d.Add(ControlKind::kCommandButton, "Command1", 1, 6, 30, 3, 12, "&Cancel", 3);
    cancel.SetCancel(true);
    box.on_key_press = [&](Control&, int16_t& key) {
      if (!codes.empty()) codes += ",";
      codes += std::to_string(key);
    };
    save.on_click = [&](Control&) {
      closed = "save";
      d.Hide();
    };
    cancel.on_click = [&](Control&) {
      closed = "cancel";
      d.Hide();
    };
  };
  f.ShowModal();
  std::string out = "keys=" + codes + "\ntext=" + f.Ctl("Text1", 0).Text() +
                    "\nlist=" + f.Ctl("Combo1", 0).Text() + "\nclosed=" + closed + "\n";
  f.Unload();
  return out;
}

int Usage() {
  std::fputs(
      "usage: formsdemo [--two] [--align N] [--title T] [--first C] [--second C]\n"
      "                 [--ask | --plain | --keys] [--three-d] [--timer]\n"
      "                 [--pid-file F] TEXT\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orderkit;
  std::string text, title, first, second, pid_file;
  int16_t two = 0, align = 2;
  bool ask = false, plain = false, keys = false, three_d = false, timer = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--two") {
      two = -1;
    } else if (a == "--ask") {
      ask = true;
    } else if (a == "--keys") {
      keys = true;
    } else if (a == "--plain") {
      plain = true;
    } else if (a == "--timer") {
      timer = true;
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

  // Whatever ends the demo gives the terminal back.
  platform::InstallSignalHandlers();
  platform::OutcomeOf<std::unique_ptr<forms::Screen>> terminal = forms::OpenTerminalScreen();
  if (!terminal) {
    std::fprintf(stderr, "formsdemo: %s\n", terminal.text.c_str());
    return 1;
  }
  std::unique_ptr<forms::Screen> screen = std::move(terminal.value);
  platform::SystemClock clock;
  int result = 0;
  std::string report;
  {
    forms::Runtime rt(std::move(screen), clock);
    forms::ScreenSettings settings;
    settings.three_d = three_d ? 1 : 0;
    rt.SetScreenSettings(settings);
    rt.ClearScreen();
    forms::Dialogs dialogs(platform::TerminalSpeaker());
    // The wait window's heartbeat: one light that changes on every tick.
    forms::Form blink("WaitForm");
    if (timer) {
      blink.Move(2, 1, 20, 5);
      blink.SetCaption("Light");
      blink.SetBorderStyle(forms::BorderStyle::kDouble);
      forms::Control& light =
          blink.Add(forms::ControlKind::kLabel, "Lights", 0, 1, 7, 1, 4, "").SetBackColor(0);
      forms::Control& tick =
          blink.Add(forms::ControlKind::kTimer, "Timer1", forms::kNoIndex, 0, 0, 0, 0);
      tick.on_timer = [&light](forms::Control&) {
        light.SetBackColor(light.BackColor() == 12 ? 0 : 12);
      };
      blink.Show();
      tick.SetInterval(55);
    }
    if (keys) {
      report = KeysForm();
    } else if (ask) {
      result = dialogs.AskRetryPrintQuit(text);
    } else if (plain) {
      rt.MsgBox(text);
    } else {
      result = dialogs.MessageBox(text, first, second, title, align, two);
    }
  }
  forms::RestoreTerminal();
  std::printf("%sresult=%d\n", report.c_str(), result);
  return 0;
}
