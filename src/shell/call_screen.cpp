/*
 * Joins the order call and the modem search to the screen, handing each request to the form,
 * dialog, mouse or print object that carries it out and returning its answer unchanged. Only
 * references are held, so those objects must outlive this one.
 */
#include "shell/call_screen.h"

#include "modem/trace.h"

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

void ProgramPortReport::Note(int port, const std::string& text) {
  // TraceMode is looked at for every note, so switching it takes effect from the next one.
  if (state_.TraceMode) modem::TraceLine("N>", modem::PortName(port) + " " + text, clock_);
}

}  // namespace orderkit
