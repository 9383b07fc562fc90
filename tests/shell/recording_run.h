#pragma once
// Fakes of what the run and the way out ask of the program: each records
// the steps asked for, in order, and answers as the test set it up.
#include <functional>
#include <string>
#include <vector>

#include "shell/startup.h"

namespace orderkit::testing {

class RecordingPhases final : public Phases {
 public:
  // Every step but the boxes, in order: "clear", "order form", "unload",
  // "diagnostics", "trace window", "open N", "mouse", "call".
  std::vector<std::string> log;
  std::vector<std::string> plain, boxes;  // texts of the two kinds of box
  int order_form_shows = 0;
  int opened_port = 0;
  // What the order form's nth display (from 1) comes to.
  std::function<order::OrderFormEnd(int show)> on_order_form = [](int) {
    return order::OrderFormEnd::kSaved;
  };
  bool diagnostics_result = true, open_result = true, call_result = true;

  void ClearScreen() override { log.push_back("clear"); }
  order::OrderFormEnd ShowOrderForm() override {
    log.push_back("order form");
    return on_order_form(++order_form_shows);
  }
  void UnloadOrderForm() override { log.push_back("unload"); }
  modem::SearchResult ModemDiagnostics() override {
    log.push_back("diagnostics");
    return modem::SearchResult{
        diagnostics_result,
        diagnostics_result ? OrderOutcome::Sent() : OrderOutcome::NotSent("the user chose Quit")};
  }
  void ShowTraceWindow() override { log.push_back("trace window"); }
  bool OpenModemPort(int port) override {
    opened_port = port;
    log.push_back("open " + std::to_string(port));
    return open_result;
  }
  OrderOutcome PlaceOrderCall() override {
    log.push_back("call");
    return call_result ? OrderOutcome::Sent() : OrderOutcome::Printed();
  }
  void MouseResetAndShow() override { log.push_back("mouse"); }
  void PlainMessage(const std::string& text) override { plain.push_back(text); }
  void MessageBox(const std::string& text) override { boxes.push_back(text); }
};

class RecordingExitSteps final : public ExitSteps {
 public:
  std::vector<std::string> steps;  // "timer", "port", "terminal"

  void StopTimer() override { steps.push_back("timer"); }
  void CloseModemPort() override { steps.push_back("port"); }
  void RestoreTerminal() override { steps.push_back("terminal"); }
};

}  // namespace orderkit::testing
