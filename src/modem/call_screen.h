#pragma once
// What the modem search and the order call ask of the screen side: the
// message box, the Retry/Print/Quit box, the printed order form, the wait
// window and the mouse. shell implements it once over the real forms;
// tests use a recording fake.
#include <cstdint>
#include <string>

namespace orderkit::modem {

class CallScreen {
 public:
  virtual ~CallScreen() = default;
  // The centred one-button message box.
  virtual void Message(const std::string& text) = 0;
  // 0 Retry, 1 Print, 2 Quit.
  virtual int16_t AskRetryPrintQuit(const std::string& text) = 0;
  // True when the order form was printed.
  virtual bool PrintOrderForm() = 0;
  // Switches the wait window's slide show to a section.
  virtual void SlideShowStep(const std::string& section) = 0;
  // Sets the wait window's tag (its Cancel then asks in that context).
  virtual void SetWaitTag(const std::string& tag) = 0;
  // Shows the wait window without waiting for it.
  virtual void ShowWaitWindow() = 0;
  // Screen hidden, mouse reset and shown, screen shown again (touching the
  // ports may upset a serial mouse).
  virtual void RefreshMouse() = 0;
};

}  // namespace orderkit::modem
