#include "shell/call_screen.h"

namespace orderkit {

void ProgramCallScreen::Message(const std::string& text) { dialogs_.MessageBox(text); }

int16_t ProgramCallScreen::AskRetryPrintQuit(const std::string& text) {
  return dialogs_.AskRetryPrintQuit(text);
}

bool ProgramCallScreen::PrintOrderForm() { return print_.PrintOrderForm(); }

void ProgramCallScreen::SlideShowStep(const std::string& section) { wait_.SlideShowStep(section); }

void ProgramCallScreen::SetWaitTag(const std::string& tag) { wait_.SetTag(tag); }

void ProgramCallScreen::ShowWaitWindow() { wait_.Show(); }

void ProgramCallScreen::RefreshMouse() { forms::RefreshMouse(mouse_); }

TelephoneSettings ProgramCallScreen::ShowTelephoneSetup(const TelephoneSettings& shown) {
  return dialogs_.ShowTelephoneSetup(shown);
}

}  // namespace orderkit
